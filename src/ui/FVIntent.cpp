#include "ui/FVIntent.h"

#include <fmt/format.h>

void FVIntent::setOwner(const std::shared_ptr<UIResponder>& owner) {
    auto current = owner_.lock();
    if (current == owner) return;
    // Keep ourselves alive while we change hands: the old owner may hold the last reference.
    auto self = weak_from_this().lock();
    if (current) releaseLifetimeFromObject(*current);
    owner_ = owner;
    if (owner) bindLifetimeToObject(*owner);
}

std::string FVIntent::lifetimeKey() const {
    return fmt::format("FVIntent.{}", static_cast<const void*>(this));
}

void FVIntent::bindLifetimeToObject(UIResponder& object) {
    object.setAssociatedObject(lifetimeKey(), shared_from_this());
}

void FVIntent::releaseLifetimeFromObject(UIResponder& object) {
    object.setAssociatedObject(lifetimeKey(), nullptr);
}
