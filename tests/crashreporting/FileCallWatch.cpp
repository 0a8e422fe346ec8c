/*
 * Stands in for the C library's file functions by defining functions of the same names. Each one
 * looks up the library's own definition once with dlsym and asks the watch whether to fail the
 * call. It then either sets errno and returns -1, or forwards its arguments unchanged. setWatch
 * installs the watch under a lock and publishes whether one is set through an atomic flag, which
 * ask reads first. A thread-local flag lets file calls made while the watch runs pass straight
 * through.
 */
#include "FileCallWatch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace folivo::test::fileCalls {
namespace {

// Guards currentWatch and is held for the whole of each watch call, so watches run one at a time
// across threads.
std::mutex watchLock;
Watch currentWatch;
// Read without the lock, so that unwatched calls cost next to nothing and a child forked while
// nothing watches never waits on a lock another thread held.
std::atomic<bool> watching{false};
// Set while this thread runs the watch; otherwise a file call made by the watch itself would come
// back into ask and lock watchLock again on the same thread.
thread_local bool insideWatch = false;

// What the watch says of the call: 0, or the error to fail it with.
int ask(const char* call, int fd) {
    if (!watching.load(std::memory_order_acquire) || insideWatch) return 0;
    insideWatch = true;
    int error = 0;
    {
        std::lock_guard lock(watchLock);
        // Checked again under the lock, since setWatch may have emptied the watch after the flag
        // was read.
        if (currentWatch) error = currentWatch(call, fd);
    }
    insideWatch = false;
    return error;
}

template <class Function>
Function* libraryCall(const char* name) {
    // RTLD_NEXT finds the next definition of the name after this program's in lookup order, which
    // is the library's.
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// Makes the call unless the watch fails it: then -1, with errno set.
template <class Function, class... Arguments>
auto watched(const char* name, int fd, Function* call, Arguments... arguments) {
    if (const int error = ask(name, fd)) {
        errno = error;
        // Gives -1 in the call's own result type, int or ssize_t, after errno has been set.
        return decltype(call(arguments...))(-1);
    }
    return call(arguments...);
}

// The mode argument of an open that creates.
mode_t modeOf(int flags, va_list& rest) {
    // A mode argument is only passed when the open creates a file. O_TMPFILE shares bits with
    // O_DIRECTORY, so it is compared as a whole. Variadic arguments arrive promoted, hence the
    // read as unsigned. Otherwise 0 is forwarded, which the library ignores.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
}

}  // namespace

void setWatch(Watch watch) {
    std::lock_guard lock(watchLock);
    currentWatch = std::move(watch);
    // An empty watch clears the flag, returning every call to the fast path at the top of ask.
    watching.store(static_cast<bool>(currentWatch), std::memory_order_release);
}

}  // namespace folivo::test::fileCalls

using folivo::test::fileCalls::libraryCall;
using folivo::test::fileCalls::modeOf;
using folivo::test::fileCalls::watched;

extern "C" {

int open(const char* path, int flags, ...) {
    // Resolved once, on the first call from any thread; the mode is always forwarded as a third
    // argument.
    static auto* const call = libraryCall<int(const char*, int, ...)>("open");
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeOf(flags, rest);
    va_end(rest);
    // A call by path, so the watch sees -1 as the descriptor.
    return watched("open", -1, call, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    static auto* const call = libraryCall<int(int, const char*, int, ...)>("openat");
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeOf(flags, rest);
    va_end(rest);
    // The watch sees the folder descriptor, not the descriptor of the file being opened.
    return watched("openat", folder, call, folder, path, flags, mode);
}

ssize_t read(int fd, void* data, size_t size) {
    static auto* const call = libraryCall<ssize_t(int, void*, size_t)>("read");
    return watched("read", fd, call, fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
    static auto* const call = libraryCall<ssize_t(int, void*, size_t, off_t)>("pread");
    return watched("pread", fd, call, fd, data, size, offset);
}

ssize_t write(int fd, const void* data, size_t size) {
    static auto* const call = libraryCall<ssize_t(int, const void*, size_t)>("write");
    return watched("write", fd, call, fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static auto* const call = libraryCall<ssize_t(int, const void*, size_t, off_t)>("pwrite");
    return watched("pwrite", fd, call, fd, data, size, offset);
}

int fsync(int fd) {
    static auto* const call = libraryCall<int(int)>("fsync");
    return watched("fsync", fd, call, fd);
}

int fdatasync(int fd) {
    static auto* const call = libraryCall<int(int)>("fdatasync");
    return watched("fdatasync", fd, call, fd);
}

int ftruncate(int fd, off_t length) noexcept {
    static auto* const call = libraryCall<int(int, off_t)>("ftruncate");
    return watched("ftruncate", fd, call, fd, length);
}

int close(int fd) {
    static auto* const call = libraryCall<int(int)>("close");
    return watched("close", fd, call, fd);
}

int rename(const char* from, const char* to) noexcept {
    static auto* const call = libraryCall<int(const char*, const char*)>("rename");
    return watched("rename", -1, call, from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    static auto* const call = libraryCall<int(int, const char*, int, const char*)>("renameat");
    // The watch sees only the source folder's descriptor; toFolder is not reported to it.
    return watched("renameat", fromFolder, call, fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    static auto* const call = libraryCall<int(int, const char*, int, const char*, unsigned)>("renameat2");
    return watched("renameat2", fromFolder, call, fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) noexcept {
    static auto* const call = libraryCall<int(const char*)>("unlink");
    return watched("unlink", -1, call, path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
    static auto* const call = libraryCall<int(int, const char*, int)>("unlinkat");
    return watched("unlinkat", folder, call, folder, path, flags);
}

int link(const char* from, const char* to) noexcept {
    static auto* const call = libraryCall<int(const char*, const char*)>("link");
    return watched("link", -1, call, from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    static auto* const call = libraryCall<int(int, const char*, int, const char*, int)>("linkat");
    return watched("linkat", fromFolder, call, fromFolder, from, toFolder, to, flags);
}

}  // extern "C"
