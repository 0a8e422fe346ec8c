/*
 * Replaces the C library's file functions for the whole program. Each replacement looks up the
 * real function once with dlsym(RTLD_NEXT) and asks seeCall whether to fail the call before
 * handing it on. State is shared by all threads: a bitmask of what is watched, an exit countdown,
 * a decider guarded by decideLock and a log guarded by logLock. A thread-local flag lets calls
 * made while a call is being seen pass through unseen. startLog pairs with takeLog, and failCalls
 * with an empty function turns deciding off.
 */
#include "FileCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace folivo::test::filecalls {

namespace {

// What is watched, one bit each. Every call reads this first: with nothing watched it costs one
// atomic load and takes no lock.
enum : unsigned { kLogging = 1, kExiting = 2, kDeciding = 4, kFolderFlushes = 8 };
// One bit per control, changed by fetch_or and fetch_and, so turning one control on or off leaves
// the others' bits as they were.
std::atomic<unsigned> watched{0};

void watch(unsigned what, bool on) {
    if (on)
        watched.fetch_or(what);
    else
        watched.fetch_and(~what);
}

// Counts down to the call that ends the process: with 3, the third seen call exits.
std::atomic<long> callsToExit{0};
std::atomic<int> exitStatus{0};
std::mutex logLock;
std::vector<FileCall> fileCallLog;
std::mutex decideLock;
// Empty means nothing decides; it is read and replaced only under decideLock.
std::function<int(const FileCall&)> decider;
// Set while this thread's call is being seen, so that the calls made meanwhile go straight through.
thread_local bool seeing = false;

// readlink writes no terminating NUL, so the string is built from the returned length; on failure
// the path is empty.
std::string pathOfDescriptor(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// A path relative to a directory descriptor is joined onto that descriptor's path: descriptor of
// /r/tmp with "a.jpg" gives "/r/tmp/a.jpg". An absolute path, or one relative to the working
// directory, is kept as given.
std::string pathAt(int directory, const char* path) {
    if (!path) return {};
    if (path[0] == '/' || directory == AT_FDCWD) return path;
    return pathOfDescriptor(directory) + "/" + path;
}

bool isFolder(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Runs before every call is handed on: the error number to fail it with, or 0. The path is worked
// out only when the call is logged or shown.
template <class PathOf>
int seeCall(const char* function, PathOf pathOf) {
    const unsigned what = watched.load(std::memory_order_acquire);
    // Returning early on `seeing` keeps seeCall from seeing itself: file calls made by the decider
    // or while building the path go straight through.
    if (what == 0 || seeing) return 0;
    // The check for > 0 keeps the count from going below zero once it has fired. fetch_sub returns
    // the old value, so only the call that takes 1 to 0 exits. _exit runs no exit handlers and
    // flushes no stdio buffers, as a crash would. This happens before any lock or the guard,
    // matching the header's promise.
    if ((what & kExiting) && callsToExit.load() > 0 && callsToExit.fetch_sub(1) == 1) ::_exit(exitStatus.load());
    // Past this point only logging and deciding need work. Folder flushes are failed by
    // failsAsFolderFlush.
    if (!(what & (kLogging | kDeciding))) return 0;
    struct Seeing {
        Seeing() { seeing = true; }
        ~Seeing() { seeing = false; }
    } whileSeeing;
    // The path is worked out only here, after every cheaper exit.
    FileCall call{function, pathOf()};
    int error = 0;
    if (what & kDeciding) {
        std::lock_guard lock(decideLock);
        // Running under the lock lets one decision run at a time, and failCalls waits for a
        // running decider before replacing it.
        if (decider) error = decider(call);
    }
    if (what & kLogging) {
        std::lock_guard lock(logLock);
        // The bit is checked again under the lock because takeLog may have turned logging off and
        // moved the log out since the first load. Calls the decider failed are logged too.
        if (watched.load() & kLogging) fileCallLog.push_back(std::move(call));
    }
    return error;
}

int seeDescriptorCall(const char* function, int fd) {
    return seeCall(function, [fd] { return pathOfDescriptor(fd); });
}

int seePathCall(const char* function, int directory, const char* path) {
    return seeCall(function, [directory, path] { return pathAt(directory, path); });
}

// -1 with errno set, as the C library fails a call.
int failWith(int error) {
    errno = error;
    return -1;
}

bool failsAsFolderFlush(int fd) {
    // Only descriptors that fstat reports as folders fail; the caller returns -1 with EIO set
    // here.
    if (!(watched.load(std::memory_order_acquire) & kFolderFlushes) || !isFolder(fd)) return false;
    errno = EIO;
    return true;
}

// open and its kin take a mode only when they may create the file (O_TMPFILE holds O_DIRECTORY's
// bit, so it is there only when all its bits are).
mode_t creationMode(int flags, va_list arguments) {
    // O_TMPFILE includes O_DIRECTORY's bit, so all its bits must be present; a plain O_DIRECTORY
    // open passes no mode, and reading one with va_arg would be undefined.
    const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

template <class Function>
Function next(const char* name) {
    // RTLD_NEXT finds the next definition after this one in lookup order, the C library's, so
    // calls cannot loop back into these replacements.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void startLog() {
    std::lock_guard lock(logLock);
    // Cleared before logging starts, so calls from an earlier log never mix in.
    fileCallLog.clear();
    watch(kLogging, true);
}

std::vector<FileCall> takeLog() {
    std::lock_guard lock(logLock);
    // Logging is turned off under the same lock that seeCall takes, so no call is added while the
    // vector is moved out.
    watch(kLogging, false);
    return std::move(fileCallLog);
}

void exitAtCall(long n, int status) {
    exitStatus = status;
    callsToExit = n;
    // The status is stored first, so a call that sees the bit exits with the intended value; n of
    // 0 or less turns counting off.
    watch(kExiting, n > 0);
}

void failFolderFlushes(bool fail) { watch(kFolderFlushes, fail); }

void failCalls(std::function<int(const FileCall&)> decide) {
    std::lock_guard lock(decideLock);
    decider = std::move(decide);
    // An empty function clears the bit, so calls stop taking decideLock.
    watch(kDeciding, static_cast<bool>(decider));
}

}  // namespace folivo::test::filecalls

namespace filecalls = folivo::test::filecalls;

// Each takes the place of the C library's function for the whole program and hands the call on.
extern "C" {

ssize_t read(int fd, void* bytes, size_t count) {
    // The function-local static resolves the real function once, on first use, in a thread-safe
    // way.
    static const auto call = filecalls::next<ssize_t (*)(int, void*, size_t)>("read");
    // A nonzero answer means the real call is not made: -1 with that errno, as a failing call
    // would return.
    if (const int error = filecalls::seeDescriptorCall("read", fd)) return filecalls::failWith(error);
    return call(fd, bytes, count);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset) {
    static const auto call = filecalls::next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (const int error = filecalls::seeDescriptorCall("pread", fd)) return filecalls::failWith(error);
    return call(fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    static const auto call = filecalls::next<ssize_t (*)(int, const void*, size_t)>("write");
    if (const int error = filecalls::seeDescriptorCall("write", fd)) return filecalls::failWith(error);
    return call(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    static const auto call = filecalls::next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (const int error = filecalls::seeDescriptorCall("pwrite", fd)) return filecalls::failWith(error);
    return call(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
    static const auto call = filecalls::next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (const int error = filecalls::seeDescriptorCall("pwrite64", fd)) return filecalls::failWith(error);
    return call(fd, bytes, count, offset);
}

int fsync(int fd) {
    static const auto call = filecalls::next<int (*)(int)>("fsync");
    if (const int error = filecalls::seeDescriptorCall("fsync", fd)) return filecalls::failWith(error);
    // The decider sees the flush first, then a folder flush may fail with EIO without reaching the
    // real fsync.
    if (filecalls::failsAsFolderFlush(fd)) return -1;
    return call(fd);
}

int fdatasync(int fd) {
    static const auto call = filecalls::next<int (*)(int)>("fdatasync");
    if (const int error = filecalls::seeDescriptorCall("fdatasync", fd)) return filecalls::failWith(error);
    if (filecalls::failsAsFolderFlush(fd)) return -1;
    return call(fd);
}

int close(int fd) {
    static const auto call = filecalls::next<int (*)(int)>("close");
    if (const int error = filecalls::seeDescriptorCall("close", fd)) return filecalls::failWith(error);
    return call(fd);
}

int ftruncate(int fd, off_t length) __THROW {
    static const auto call = filecalls::next<int (*)(int, off_t)>("ftruncate");
    if (const int error = filecalls::seeDescriptorCall("ftruncate", fd)) return filecalls::failWith(error);
    return call(fd, length);
}

int ftruncate64(int fd, off64_t length) __THROW {
    static const auto call = filecalls::next<int (*)(int, off64_t)>("ftruncate64");
    if (const int error = filecalls::seeDescriptorCall("ftruncate64", fd)) return filecalls::failWith(error);
    return call(fd, length);
}

int open(const char* path, int flags, ...) {
    static const auto call = filecalls::next<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    // The mode is read before the call is seen and is always passed on; it is 0 when the flags
    // create nothing.
    const mode_t mode = filecalls::creationMode(flags, arguments);
    va_end(arguments);
    if (const int error = filecalls::seePathCall("open", AT_FDCWD, path)) return filecalls::failWith(error);
    return call(path, flags, mode);
}

// The same function here, as in the C library of a 64-bit system (SQLite calls this one).
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int directory, const char* path, int flags, ...) {
    static const auto call = filecalls::next<int (*)(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = filecalls::creationMode(flags, arguments);
    va_end(arguments);
    // The logged path is the descriptor's folder joined with the relative path.
    if (const int error = filecalls::seePathCall("openat", directory, path)) return filecalls::failWith(error);
    return call(directory, path, flags, mode);
}

int mkdir(const char* path, mode_t mode) __THROW {
    static const auto call = filecalls::next<int (*)(const char*, mode_t)>("mkdir");
    if (const int error = filecalls::seePathCall("mkdir", AT_FDCWD, path)) return filecalls::failWith(error);
    return call(path, mode);
}

int rename(const char* from, const char* to) __THROW {
    static const auto call = filecalls::next<int (*)(const char*, const char*)>("rename");
    // Only the destination is seen, so the log and the decider get the renamed file's new path.
    if (const int error = filecalls::seePathCall("rename", AT_FDCWD, to)) return filecalls::failWith(error);
    return call(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) __THROW {
    static const auto call = filecalls::next<int (*)(int, const char*, int, const char*)>("renameat");
    // Relative destinations resolve against toDirectory.
    if (const int error = filecalls::seePathCall("renameat", toDirectory, to)) return filecalls::failWith(error);
    return call(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags) __THROW {
    static const auto call =
        filecalls::next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (const int error = filecalls::seePathCall("renameat2", toDirectory, to)) return filecalls::failWith(error);
    return call(fromDirectory, from, toDirectory, to, flags);
}

int link(const char* from, const char* to) __THROW {
    static const auto call = filecalls::next<int (*)(const char*, const char*)>("link");
    // As with rename, the recorded path is the new link's name.
    if (const int error = filecalls::seePathCall("link", AT_FDCWD, to)) return filecalls::failWith(error);
    return call(from, to);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) __THROW {
    static const auto call = filecalls::next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (const int error = filecalls::seePathCall("linkat", toDirectory, to)) return filecalls::failWith(error);
    return call(fromDirectory, from, toDirectory, to, flags);
}

int unlink(const char* path) __THROW {
    static const auto call = filecalls::next<int (*)(const char*)>("unlink");
    if (const int error = filecalls::seePathCall("unlink", AT_FDCWD, path)) return filecalls::failWith(error);
    return call(path);
}

int unlinkat(int directory, const char* path, int flags) __THROW {
    static const auto call = filecalls::next<int (*)(int, const char*, int)>("unlinkat");
    // unlinkat with AT_REMOVEDIR also removes folders; the path is recorded either way.
    if (const int error = filecalls::seePathCall("unlinkat", directory, path)) return filecalls::failWith(error);
    return call(directory, path, flags);
}

int rmdir(const char* path) __THROW {
    static const auto call = filecalls::next<int (*)(const char*)>("rmdir");
    if (const int error = filecalls::seePathCall("rmdir", AT_FDCWD, path)) return filecalls::failWith(error);
    return call(path);
}

int remove(const char* path) __THROW {
    static const auto call = filecalls::next<int (*)(const char*)>("remove");
    // remove is caught as its own entry point; the unlink or rmdir it makes inside the C library
    // is not seen again.
    if (const int error = filecalls::seePathCall("remove", AT_FDCWD, path)) return filecalls::failWith(error);
    return call(path);
}

}  // extern "C"
