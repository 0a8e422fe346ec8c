#pragma once
// The file calls this program makes, seen by stand-ins for the C library's functions that hand each
// call on to it: open, open64, openat, read, pread, write, pwrite, pwrite64, fsync, fdatasync,
// ftruncate, ftruncate64, close, mkdir, rename, renameat, renameat2, link, linkat, unlink, unlinkat,
// rmdir and remove. SQLite and the standard library are shared libraries, so their calls come
// through here too; calls made inside the C library itself (fread's reads, say) are not seen. Lets a
// test log the calls, end the process at the n-th one as a crash would, and make calls fail.
//
// Only the test programs that link the library `folivo_testfilecalls` have these stand-ins.

#include <functional>
#include <string>
#include <vector>

namespace folivo::test::filecalls {

struct FileCall {
    std::string function;  // "pwrite64", "fdatasync", "rename", "unlink", …
    // The file it is about: a descriptor's file as /proc names it, a removed item, a rename's or a
    // link's destination.
    std::string path;
};

// Logs every call of every thread from now until the log is taken.
void startLog();
std::vector<FileCall> takeLog();

// The n-th call from now, on any thread (1: the next), ends the process with _exit(status) before
// it is made; 0 stops counting. Counting takes no lock, so a child forked from a program with other
// threads may count its own calls.
void exitAtCall(long n, int status);

// While on, fsync and fdatasync of a folder fail with EIO and flush nothing.
void failFolderFlushes(bool fail);

// While set, every call is first shown to `decide`, which fails it with an error number (the call
// is then not made) or lets it through with 0. Runs on the calling thread, one call at a time; the
// file calls it makes itself go straight through.
void failCalls(std::function<int(const FileCall&)> decide);

}  // namespace folivo::test::filecalls
