#pragma once
// The file calls this program makes, seen by stand-ins for the C library's functions that hand each
// call on to it. SQLite and the standard library are shared libraries, so their calls come through
// here too. Lets a test log the calls, end the process at the n-th one as a crash would, and make
// the flush of a folder fail.

#include <string>
#include <vector>

namespace folivo::test::filecalls {

struct FileCall {
    std::string function;  // "pwrite64", "fdatasync", "rename", "unlink", …
    // The file it is about: a descriptor's file as /proc names it, a removed item, a rename's
    // destination.
    std::string path;
};

// Logs every call of every thread from now until the log is taken.
void startLog();
std::vector<FileCall> takeLog();

// The n-th call from now (1: the next) ends the process with _exit(status) before it is made; 0
// stops counting.
void exitAtCall(long n, int status);

// While on, fsync and fdatasync of a folder fail with EIO and flush nothing.
void failFolderFlushes(bool fail);

}  // namespace folivo::test::filecalls
