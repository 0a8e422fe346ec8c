/*
 * Writes each message to a new ".eml" file in the outbox folder and returns its path. It also
 * announces lines, either to the console or to a replacement announcer.
 */
#include "MessageUI/MFOutbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUUID.h"
#include "Foundation/SafeFile.h"

std::filesystem::path MFOutbox::folder() { return DataRoot::path() / "Outbox"; }

std::optional<std::filesystem::path> MFOutbox::write(const std::string& kind, const std::string& message, std::string* error) {
    auto fail = [error](const std::string& why) -> std::optional<std::filesystem::path> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto dir = folder();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // symlink_status does not follow links, so an outbox that is a symbolic link is refused; a
    // failure of create_directories is caught by this check.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(dir, ec))) return fail("the outbox is not a folder");
    const auto path = dir / (kind + "-" + NSUUID().UUIDString() + ".eml");
    SafeFile::Refusal refusal;
    // O_EXCL fails when the name already exists, so an existing file is never overwritten.
    const int fd = SafeFile::openRegular(path, O_WRONLY | O_CREAT | O_EXCL, &refusal);
    if (fd < 0) return fail("cannot write " + path.string());
    if (!SafeFile::writeAll(fd, message)) {
        ::close(fd);
        // A partly written file is removed, so the outbox holds only whole messages.
        std::filesystem::remove(path, ec);
        return fail("cannot write " + path.string());
    }
    ::close(fd);
    return path;
}

void MFOutbox::announce(const std::string& line) {
    if (announcer) {
        announcer(line);
        return;
    }
    std::cout << line << std::endl;
}
