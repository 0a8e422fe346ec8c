#pragma once
// Observers by notification name and sender. An empty name means every name, a null sender
// every sender.
//
// Delivery happens during the post, on the poster's thread, in the order observers were added.
// An observer given an operation queue instead gets an operation on that queue, and the post does
// not wait for it (so a post from a background queue to the main queue cannot deadlock against a
// main thread that waits for that background queue).
//
// An observer may remove itself or any other during a delivery: once removeObserver returns, the
// removed block is not called again (a call already running on another thread finishes).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSNotification.h"

class NSOperationQueue;
struct NSNotificationObserver;
// Names a block observer's registration for removeObserver. Dropping it does not end the registration.
using NSObserverToken = std::shared_ptr<NSNotificationObserver>;

class NSNotificationCenter {
public:
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    NSObserverToken addObserverForNameObjectQueueUsingBlock(std::string name, const void* sender,
                                                            std::shared_ptr<NSOperationQueue> queue, Block block);

    // Registers `block` on behalf of `observer`, which later removes it with removeObserver(observer)
    // (before it dies, when the block reaches into it).
    void addObserverSelectorNameObject(const void* observer, Block block, std::string name, const void* sender);
    // The same for a shared observer, held weakly: once it is gone its blocks are skipped and
    // dropped, and it is kept alive while one runs.
    template <class T>
    void addObserverSelectorNameObject(const std::shared_ptr<T>& observer, Block block, std::string name,
                                       const void* sender) {
        addObserver(observer.get(), std::weak_ptr<const void>(observer), std::move(block), std::move(name), sender);
    }

    void removeObserver(const NSObserverToken& token);
    // Every registration of that observer.
    void removeObserver(const void* observer);
    // Its registrations for that name (empty: all) and sender (null: all).
    void removeObserverNameObject(const void* observer, const std::string& name, const void* sender);

    void postNotification(const NSNotification& notification);
    void postNotificationNameObject(std::string name, const void* sender);
    void postNotificationNameObjectUserInfo(std::string name, const void* sender, NSNotification::UserInfo userInfo);

private:
    void addObserver(const void* observer, std::optional<std::weak_ptr<const void>> lifetime, Block block,
                     std::string name, const void* sender);
    void removeWhere(const std::function<bool(const NSNotificationObserver&)>& match);

    std::mutex mutex_;
    std::vector<std::shared_ptr<NSNotificationObserver>> observers_;
};
