#pragma once
// An intent carries one user intention across several screens (take a photo and review it, save a
// page, open a page viewer) and lives exactly as long as its owner keeps it: the owner holds the
// intent under the intent's own key, the intent holds its owner weakly. Clearing the owner releases
// the intent at once unless something else holds it.

#include <memory>
#include <string>

#include "UIKit/UIResponder.h"

class FVIntent : public std::enable_shared_from_this<FVIntent> {
public:
    FVIntent() = default;
    FVIntent(const FVIntent&) = delete;
    FVIntent& operator=(const FVIntent&) = delete;
    virtual ~FVIntent() = default;

    // Makes an intent of the given type bound to its owner (the platform's initWithOwner:).
    template <class Intent, class... Args>
    static std::shared_ptr<Intent> makeWithOwner(const std::shared_ptr<UIResponder>& owner, Args&&... args) {
        auto intent = std::make_shared<Intent>(std::forward<Args>(args)...);
        intent->setOwner(owner);
        return intent;
    }

    std::shared_ptr<UIResponder> owner() const { return owner_.lock(); }
    // A different owner: the old one lets the intent go, the new one (when given) keeps it.
    void setOwner(const std::shared_ptr<UIResponder>& owner);

    // The key under which an owner keeps this intent.
    std::string lifetimeKey() const;

protected:
    void bindLifetimeToObject(UIResponder& object);
    void releaseLifetimeFromObject(UIResponder& object);

private:
    std::weak_ptr<UIResponder> owner_;
};
