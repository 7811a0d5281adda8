// How a folder listing is filtered and ordered the way the Win32 search
// does it, for the platforms that list otherwise, and the file paths of a
// /proc/PID/maps text. Pure text rules, so they are tested anywhere.

#ifndef QUIL_TARGETS_LISTING_RULES_H_
#define QUIL_TARGETS_LISTING_RULES_H_

#include <string>
#include <string_view>
#include <vector>

namespace quil {

// Matches `name` against a Win32 mask: '*' any run, '?' exactly one
// character, letters without case (ASCII only: names are bytes in
// whatever code page). "*.*" also takes names without a dot, as
// FindFirstFileA does.
bool MatchesMask(std::string_view name, std::string_view mask);

// Case-blind ascending, like the folder queue and much like NTFS lists;
// names equal but for case follow byte order, so the order is total.
bool ListingOrder(std::string_view a, std::string_view b);

// The path of each line of a /proc/PID/maps text that has one, in order:
// the rest of the line after five fields (address, perms, offset, device,
// inode), spaces inside it kept; " (deleted)" and the like stay on.
std::vector<std::string> MappedPaths(std::string_view maps);

}  // namespace quil

#endif  // QUIL_TARGETS_LISTING_RULES_H_
