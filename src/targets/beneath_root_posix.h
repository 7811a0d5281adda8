// Opening a path of a Windows installation mounted on Linux as that
// installation sees it: the mount's root folder is its "/", so that
// neither "..", nor a link to an absolute place, nor a link to "../.."
// ever leads out of it. Linux only.

#ifndef QUIL_TARGETS_BENEATH_ROOT_POSIX_H_
#define QUIL_TARGETS_BENEATH_ROOT_POSIX_H_

#include <string_view>

namespace quil {

// Opens `relative` (parts separated by '/'; a leading '/' means the root)
// beneath the folder `root` with the open flags `flags` (O_CLOEXEC is
// added), links followed as if `root` were "/": an absolute target starts
// again at `root`, ".." stops at it, /proc's magic links are refused. The
// new descriptor, or -1 with errno set (ELOOP after too many links).
// openat2 with RESOLVE_IN_ROOT does this; where the kernel lacks it (or a
// sandbox refuses it), the parts are walked one at a time with O_NOFOLLOW
// and links are read and resolved by hand the same way.
int OpenBeneathRoot(int root, std::string_view relative, int flags);

// Test knob: makes OpenBeneathRoot walk the parts by hand even where the
// kernel has openat2, so that both ways are tested here.
class BeneathRootForTesting {
 public:
  static void WalkByHand(bool on);
};

}  // namespace quil

#endif  // QUIL_TARGETS_BENEATH_ROOT_POSIX_H_
