/*
 * Keeps the process-wide account link in a static behind a mutex. A read returns its own copy of
 * the pointer, so a concurrent replacement does not free a link in use.
 */
#include "plugins/dropbox/DropboxAccountLink.h"

#include <mutex>

namespace {
std::mutex linkMutex;
std::shared_ptr<DropboxAccountLink>& storedLink() {
    static std::shared_ptr<DropboxAccountLink> link;
    return link;
}
}  // namespace

std::shared_ptr<DropboxAccountLink> DropboxAccountLink::sharedLink() {
    std::lock_guard lock(linkMutex);
    return storedLink();
}

void DropboxAccountLink::setSharedLink(std::shared_ptr<DropboxAccountLink> link) {
    std::lock_guard lock(linkMutex);
    storedLink() = std::move(link);
}
