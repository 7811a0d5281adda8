// What the Win32 Env does with an open file handle, for the other seams
// that open files their own way (relative to a folder handle). For the
// _win32.cc files only: implemented in env_win32.cc.

#ifndef QUIL_BASE_FILE_HANDLE_WIN32_H_
#define QUIL_BASE_FILE_HANDLE_WIN32_H_

#include <windows.h>

#include <memory>

#include "base/env.h"
#include "base/status.h"

namespace quil {

// The identity Env::IdentityOf gives for the file `h` is open on.
Status IdentityOfHandle(HANDLE h, FileIdentity* identity);

// Takes `h`, open for reading, as Env::OpenReadable's file; a handle on
// anything but a disk file (a device) is closed and refused.
Status ReadableFromHandle(HANDLE h, std::unique_ptr<ReadableFile>* file);

}  // namespace quil

#endif  // QUIL_BASE_FILE_HANDLE_WIN32_H_
