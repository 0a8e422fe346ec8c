/*
 * Chooses how LiveClient::make builds an account client: the factory set for tests if there is
 * one, else LiveConnectClient. The factory is kept behind a mutex because tests may replace it
 * while other threads make clients.
 */
#include "plugins/live/LiveClient.h"

#include <mutex>

#include "Foundation/NSBundle.h"
#include "plugins/live/LiveConnectClient.h"
#include "plugins/live/LiveEngine.h"

namespace {

std::mutex factoryMutex;
LiveClient::Factory& testingFactory() {
    static LiveClient::Factory factory;
    return factory;
}

}  // namespace

std::shared_ptr<LiveClient> LiveClient::make(const LiveClientConfiguration& configuration, std::weak_ptr<LiveAuthDelegate> delegate,
                                             std::any userState) {
    // The factory is copied under the lock and called outside it, so a factory that itself calls
    // make or setFactoryForTesting cannot deadlock on the non-recursive mutex.
    Factory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = testingFactory();
    }
    if (factory) return factory(configuration, std::move(delegate), std::move(userState));
    return LiveConnectClient::create(configuration, std::move(delegate), std::move(userState));
}

void LiveClient::setFactoryForTesting(Factory factory) {
    std::lock_guard lock(factoryMutex);
    testingFactory() = std::move(factory);
}

bool LiveClient::signOut(const LiveClientConfiguration& configuration) { return LiveConnectClient::signOut(configuration); }

// Uses LiveEngine's error domain with code 1, not LiveClient::kErrorDomain, so connectors handle
// it as their own authentication failure.
NSError LiveClient::notSignedInError() {
    return NSError::errorWithDescription(LiveEngine::kErrorDomain, 1,
                                         NSLocalizedString("Unable to authenticate with Microsoft Live. Please logout and log back in."));
}
