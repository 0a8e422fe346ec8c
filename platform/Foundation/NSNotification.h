#pragma once
// A notification: a name, the sender it comes from, an optional payload object and a user info.
//
// The sender is an identity only (`const void*`, usually the posting object's `this` or
// `shared_ptr::get()`): observers registered for a sender receive only what that sender posts.
// The payload `object` is a value of any type (a store's object ID, a shared pointer to the
// posting object); `userInfo` maps keys to values of any type (sets of saved objects, a banner
// request). Readers take them out with `objectAs<T>()` / `userInfoValue<T>(key)`, naming exactly
// the type the poster put in.

#include <any>
#include <map>
#include <memory>
#include <string>

class NSNotification {
public:
    using UserInfo = std::map<std::string, std::any>;

    explicit NSNotification(std::string name, const void* sender = nullptr, std::any object = {},
                            UserInfo userInfo = {})
        : name_(std::move(name)), sender_(sender), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

    // A notification from a shared object: the object is both the sender and the payload.
    template <class T>
    static NSNotification notificationWithNameObject(std::string name, const std::shared_ptr<T>& object,
                                                     UserInfo userInfo = {}) {
        return NSNotification(std::move(name), object.get(), object, std::move(userInfo));
    }

    const std::string& name() const { return name_; }
    const void* sender() const { return sender_; }
    const std::any& object() const { return object_; }
    const UserInfo& userInfo() const { return userInfo_; }

    template <class T>
    const T* objectAs() const {
        return std::any_cast<T>(&object_);
    }
    template <class T>
    const T* userInfoValue(const std::string& key) const {
        auto it = userInfo_.find(key);
        return it == userInfo_.end() ? nullptr : std::any_cast<T>(&it->second);
    }

private:
    std::string name_;
    const void* sender_;
    std::any object_;
    UserInfo userInfo_;
};
