/*
 * Gives the machine's DNS host name, else its NetBIOS name, else empty.
 */
#include <windows.h>

#include <string>

#include "app/report.h"

namespace quil {

std::string HostName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) {
    // The failed call may have overwritten size.
    size = sizeof name;
    if (!::GetComputerNameA(name, &size)) return {};
  }
  return std::string(name, size);
}

}  // namespace quil
