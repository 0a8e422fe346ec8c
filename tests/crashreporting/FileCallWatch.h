#pragma once
// This test program puts versions of its own in place of the C library's file calls (open, read,
// write, flush, truncate, rename, unlink, close …): each asks the watch set here, then hands the
// call on to the library. Calls made inside the C library itself are not seen.

#include <functional>
#include <string_view>

namespace folivo::test::fileCalls {

// Sees each such call before it is made: its name ("openat", "write", "fsync", "renameat" …) and the
// descriptor it acts on, or -1 for a call by path. Returns 0 to let it go on, or an errno value to
// fail it with that error instead. Calls the watch makes itself go straight through.
using Watch = std::function<int(std::string_view call, int fd)>;

// Sets the watch of every thread; an empty one ends the watching.
void setWatch(Watch watch);

}  // namespace folivo::test::fileCalls
