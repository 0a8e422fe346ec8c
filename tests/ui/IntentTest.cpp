/*
 * Checks that an intent made with makeWithOwner is kept alive by its owner without holding the
 * owner alive itself, and that setOwner moves this binding or, given null, drops it.
 * CountingIntent counts its live instances in an int owned by the test.
 */
#include <gtest/gtest.h>

#include "UIKit/UIViewController.h"
#include "ui/FVIntent.h"

namespace {

struct CountingIntent : FVIntent {
    // Adds one to *alive on construction and subtracts one on destruction, so alive equals the
    // number of live instances; the int must outlive each instance.
    explicit CountingIntent(int* alive) : alive_(alive) { ++*alive_; }
    ~CountingIntent() override { --*alive_; }
    int* alive_;
};

TEST(IntentLifetime, LivesWithItsOwnerAndNeverKeepsItAlive) {
    int alive = 0;
    auto owner = std::make_shared<UIViewController>();
    std::weak_ptr<CountingIntent> weak = FVIntent::makeWithOwner<CountingIntent>(owner, &alive);
    ASSERT_EQ(alive, 1) << "the owner keeps the intent";
    EXPECT_EQ(weak.lock()->owner(), owner);

    std::weak_ptr<UIViewController> weakOwner = owner;
    owner.reset();
    EXPECT_TRUE(weakOwner.expired()) << "the intent must not keep its owner";
    EXPECT_EQ(alive, 0);
}

TEST(IntentLifetime, ClearingOrChangingTheOwnerMovesTheBinding) {
    int alive = 0;
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    std::weak_ptr<CountingIntent> weak = FVIntent::makeWithOwner<CountingIntent>(first, &alive);

    weak.lock()->setOwner(second);
    // Once setOwner has moved the intent, the first owner no longer holds it under lifetimeKey, so
    // releasing that owner leaves the intent alive.
    EXPECT_EQ(first->associatedObject(weak.lock()->lifetimeKey()), nullptr);
    first.reset();
    EXPECT_EQ(alive, 1) << "the new owner keeps it";

    weak.lock()->setOwner(nullptr);
    EXPECT_EQ(alive, 0) << "no owner, nobody else: released at once";
    EXPECT_TRUE(second);
}

}  // namespace
