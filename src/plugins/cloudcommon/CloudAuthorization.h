#pragma once
// What a cloud client needs of a sign-in: the access token to send, a way to get a fresh one when
// the service refuses it, and the stored sign-in's presence. The web sign-in fills one; tests set
// the tokens directly. Tokens never leave this object except into an Authorization header.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/NSError.h"

class CloudAuthorization {
public:
    virtual ~CloudAuthorization() = default;

    // The token to send now; empty when there is none yet (a refresh may still get one).
    virtual std::string accessToken() const = 0;
    // True when a sign-in is stored (an access or a refresh token).
    virtual bool canAuthorize() const = 0;
    // Gets a new access token; the completion comes once, on the main queue.
    virtual void refresh(std::function<void(std::optional<NSError>)> completion) = 0;
    // Forgets the sign-in; false when the stored one could not be removed.
    virtual bool signOut() = 0;
    // The signed-in account's name (an e-mail address) when the sign-in told it; else empty.
    virtual std::string account() const { return {}; }
};

// Tokens held in memory: what tests and a sign-in in progress use.
class StaticCloudAuthorization : public CloudAuthorization {
public:
    StaticCloudAuthorization(std::string accessToken, std::string refreshToken = {})
        : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken)) {}

    std::string accessToken() const override {
        std::lock_guard lock(mutex_);
        return accessToken_;
    }
    bool canAuthorize() const override {
        std::lock_guard lock(mutex_);
        return !accessToken_.empty() || !refreshToken_.empty();
    }
    // Calls the refresher set by the test (which answers with the new token or an error); without
    // one a refresh fails.
    void refresh(std::function<void(std::optional<NSError>)> completion) override;
    bool signOut() override {
        std::lock_guard lock(mutex_);
        accessToken_.clear();
        refreshToken_.clear();
        return true;
    }

    std::string account() const override {
        std::lock_guard lock(mutex_);
        return account_;
    }
    void setAccount(std::string account) {
        std::lock_guard lock(mutex_);
        account_ = std::move(account);
    }
    void setAccessToken(std::string token) {
        std::lock_guard lock(mutex_);
        accessToken_ = std::move(token);
    }
    using Refresher = std::function<std::optional<std::string>()>;
    void setRefresher(Refresher refresher) {
        std::lock_guard lock(mutex_);
        refresher_ = std::move(refresher);
    }
    int refreshCount() const {
        std::lock_guard lock(mutex_);
        return refreshes_;
    }

private:
    mutable std::mutex mutex_;
    std::string accessToken_;
    std::string refreshToken_;
    std::string account_;
    Refresher refresher_;
    int refreshes_ = 0;
};
