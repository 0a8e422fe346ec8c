#pragma once
// The file calls this program makes, seen by stand-ins for the C library's functions that hand each
// call on to it. SQLite and the standard library are shared libraries, so their calls come through
// here too. Lets a test log the calls, end the process at the n-th one as a crash would, and make
// the flush of a folder fail.

#include <functional>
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

// While set, every call is first shown to `decide`, which fails it with an error number (the call
// is then not made) or lets it through with 0. Runs on the calling thread; it must make no file
// calls itself.
void failCalls(std::function<int(const FileCall&)> decide);

}  // namespace folivo::test::filecalls
