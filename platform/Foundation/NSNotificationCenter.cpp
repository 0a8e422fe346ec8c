/*
 * Keeps registrations as shared observer records in a vector guarded by one mutex. A post takes a
 * snapshot of the matching records under the lock, then calls their blocks outside it, either
 * directly or through an operation on the record's queue. Removal marks each record it drops with
 * a flag, and every call checks that flag, so a record already in a snapshot or a queued operation
 * is skipped once removed. Records held for a weak owner lock that owner for the length of each
 * call and are pruned at every post once it is gone. A token is the record itself, so removal by
 * token compares addresses.
 */
#include "Foundation/NSNotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "Dispatch/NSOperation.h"

struct NSNotificationObserver {
    std::string name;
    const void* sender = nullptr;
    const void* owner = nullptr;
    bool ownerIsWeak = false;
    std::weak_ptr<const void> ownerLifetime;
    std::shared_ptr<NSOperationQueue> queue;
    NSNotificationCenter::Block block;
    // Atomic because it is set under the mutex but read by deliver outside it, possibly on a
    // queue's thread.
    std::atomic<bool> removed{false};

    // An empty name and a null sender act as wildcards: a record with name "" and sender A matches
    // every name that A posts.
    bool matches(const NSNotification& n) const {
        return (name.empty() || name == n.name()) && (!sender || sender == n.sender());
    }
};

namespace {

// The flag is read at call time rather than snapshot time, so a removal that lands between the
// snapshot and a queued call still stops it.
void deliver(const std::shared_ptr<NSNotificationObserver>& observer, const NSNotification& notification) {
    if (observer->removed) return;
    std::shared_ptr<const void> keepAlive;
    if (observer->ownerIsWeak) {
        // keepAlive keeps the weak owner alive until the block returns; an owner already gone
        // means the call is skipped.
        keepAlive = observer->ownerLifetime.lock();
        if (!keepAlive) return;
    }
    observer->block(notification);
}

}  // namespace

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter center;
    return center;
}

// The owner stays null, so removeObserver(owner) and removeObserverNameObject never match these
// records; only the returned token removes them.
NSObserverToken NSNotificationCenter::addObserverForNameObjectQueueUsingBlock(std::string name, const void* sender,
                                                                              std::shared_ptr<NSOperationQueue> queue,
                                                                              Block block) {
    auto observer = std::make_shared<NSNotificationObserver>();
    observer->name = std::move(name);
    observer->sender = sender;
    observer->queue = std::move(queue);
    observer->block = std::move(block);
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
    return observer;
}

void NSNotificationCenter::addObserverSelectorNameObject(const void* observer, Block block, std::string name,
                                                         const void* sender) {
    // With no lifetime the owner is held by address only and is never pruned, so the caller must
    // remove it before it dies.
    addObserver(observer, std::nullopt, std::move(block), std::move(name), sender);
}

void NSNotificationCenter::addObserver(const void* owner, std::optional<std::weak_ptr<const void>> lifetime, Block block,
                                       std::string name, const void* sender) {
    auto observer = std::make_shared<NSNotificationObserver>();
    observer->name = std::move(name);
    observer->sender = sender;
    observer->owner = owner;
    if (lifetime) {
        observer->ownerIsWeak = true;
        observer->ownerLifetime = std::move(*lifetime);
    }
    observer->block = std::move(block);
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void NSNotificationCenter::removeWhere(const std::function<bool(const NSNotificationObserver&)>& match) {
    std::vector<std::shared_ptr<NSNotificationObserver>> removed;  // their blocks die outside the lock
    {
        std::lock_guard lock(mutex_);
        // stable_partition keeps the surviving records in the order they were added, which keeps
        // delivery order intact.
        auto keep = std::stable_partition(observers_.begin(), observers_.end(),
                                          [&](const auto& observer) { return !match(*observer); });
        // Each dropped record is flagged while still under the lock, so any snapshot already taken
        // sees it as removed.
        for (auto it = keep; it != observers_.end(); ++it) {
            (*it)->removed = true;
            removed.push_back(std::move(*it));
        }
        observers_.erase(keep, observers_.end());
    }
}

void NSNotificationCenter::removeObserver(const NSObserverToken& token) {
    if (!token) return;
    removeWhere([&](const NSNotificationObserver& observer) { return &observer == token.get(); });
}

void NSNotificationCenter::removeObserver(const void* owner) {
    if (!owner) return;
    removeWhere([&](const NSNotificationObserver& observer) { return observer.owner == owner; });
}

void NSNotificationCenter::removeObserverNameObject(const void* owner, const std::string& name, const void* sender) {
    if (!owner) return;
    removeWhere([&](const NSNotificationObserver& observer) {
        return observer.owner == owner && (name.empty() || observer.name == name) && (!sender || observer.sender == sender);
    });
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    // Deliver from a snapshot, outside the lock, so that blocks may add, remove and post freely.
    std::vector<std::shared_ptr<NSNotificationObserver>> targets;
    {
        std::lock_guard lock(mutex_);
        // Drop the registrations of shared observers that are gone.
        std::erase_if(observers_, [](const auto& observer) {
            if (observer->ownerIsWeak && observer->ownerLifetime.expired()) {
                observer->removed = true;
                return true;
            }
            return false;
        });
        for (const auto& observer : observers_)
            if (observer->matches(notification)) targets.push_back(observer);
    }
    // A queued operation captures the record's shared pointer and a copy of the notification, so
    // both outlive this post.
    for (const auto& observer : targets) {
        if (observer->queue) {
            observer->queue->addOperationWithBlock([observer, notification] { deliver(observer, notification); });
        } else {
            deliver(observer, notification);
        }
    }
}

// The notification carries no payload object and an empty user info.
void NSNotificationCenter::postNotificationNameObject(std::string name, const void* sender) {
    postNotification(NSNotification(std::move(name), sender));
}

void NSNotificationCenter::postNotificationNameObjectUserInfo(std::string name, const void* sender,
                                                              NSNotification::UserInfo userInfo) {
    postNotification(NSNotification(std::move(name), sender, {}, std::move(userInfo)));
}
