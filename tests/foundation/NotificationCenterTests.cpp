/*
 * Checks how NSNotificationCenter picks observers, hands over payloads, removes registrations and
 * chooses the thread for delivery. Each test registers blocks on a fresh centre, posts
 * notifications, and compares what the blocks recorded. Registrations go through two calls.
 * addObserverForNameObjectQueueUsingBlock returns a token. addObserverSelectorNameObject takes an
 * owner pointer or shared pointer instead. With a null queue the tests expect the block to run
 * during the post on the posting thread. With a queue, the block runs later on that queue, and a
 * removal made before it runs still stops it.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Dispatch/NSOperation.h"
#include "Foundation/NSNotificationCenter.h"

namespace {

// A centre of its own per test, so that nothing lingers in the default one.
class NotificationCenterTest : public ::testing::Test {
protected:
    NSNotificationCenter center;
    // Shared by every block that record makes, in the order the centre calls them; each entry is
    // the block's label, a colon and the notification name.
    std::vector<std::string> heard;

    // Captures this, so each block it makes must not outlive the fixture; the label is copied into
    // the block.
    NSNotificationCenter::Block record(std::string label) {
        return [this, label](const NSNotification& n) { heard.push_back(label + ":" + n.name()); };
    }
};

TEST_F(NotificationCenterTest, ObserversAreChosenByNameAndSender) {
    int storeA = 0, storeB = 0;
    center.addObserverForNameObjectQueueUsingBlock("Saved", &storeA, nullptr, record("fromA"));
    center.addObserverForNameObjectQueueUsingBlock("Saved", nullptr, nullptr, record("anySender"));
    center.addObserverForNameObjectQueueUsingBlock("", nullptr, nullptr, record("everything"));
    center.addObserverForNameObjectQueueUsingBlock("Other", nullptr, nullptr, record("other"));

    center.postNotificationNameObject("Saved", &storeA);
    center.postNotificationNameObject("Saved", &storeB);
    center.postNotificationNameObject("Saved", nullptr);

    // The first post from storeA reaches fromA, anySender and everything, in registration order.
    // The posts from storeB and from nullptr skip fromA because its sender filter is storeA. They
    // skip other because of its name. That gives seven entries: a nullptr sender filter matches
    // any sender and an empty name matches any name.
    EXPECT_EQ(heard, (std::vector<std::string>{"fromA:Saved", "anySender:Saved", "everything:Saved",
                                               "anySender:Saved", "everything:Saved", "anySender:Saved",
                                               "everything:Saved"}));
}

TEST_F(NotificationCenterTest, PayloadAndUserInfoArriveAsPosted) {
    struct ObjectID {
        std::string uri;
    };
    auto saved = std::make_shared<std::set<int>>(std::set<int>{1, 2});
    std::string uri;
    std::set<int> objects;
    center.addObserverForNameObjectQueueUsingBlock("DocumentSavedNotification", nullptr, nullptr, [&](const NSNotification& n) {
        // objectAs yields nothing when the posted object is not an ObjectID, so the if guards the
        // dereference.
        if (auto id = n.objectAs<ObjectID>()) uri = id->uri;
        // The user info holds the shared_ptr itself, so the double dereference reaches the set.
        if (auto set = n.userInfoValue<std::shared_ptr<std::set<int>>>("updated")) objects = **set;
        EXPECT_EQ(n.userInfoValue<int>("updated"), nullptr) << "the wrong type gives nothing";
    });
    center.postNotification(NSNotification("DocumentSavedNotification", nullptr, ObjectID{"x-store://Document/p1"},
                                           {{"updated", saved}}));
    EXPECT_EQ(uri, "x-store://Document/p1");
    EXPECT_EQ(objects, (std::set<int>{1, 2}));
}

TEST_F(NotificationCenterTest, RemovalByTokenAndByOwner) {
    int owner = 0;
    auto token = center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr, record("token"));
    center.addObserverSelectorNameObject(&owner, record("owner1"), "N", nullptr);
    center.addObserverSelectorNameObject(&owner, record("owner2"), "M", nullptr);
    center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr, record("stays"));

    // Removing by token drops only that one registration.
    center.removeObserver(token);
    // Removing by owner, name and sender drops only owner2's registration for M; owner1's
    // registration for N stays.
    center.removeObserverNameObject(&owner, "M", nullptr);
    center.postNotificationNameObject("N", nullptr);
    center.postNotificationNameObject("M", nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"owner1:N", "stays:N"}));

    heard.clear();
    // Removing by owner alone drops every registration still held for that owner.
    center.removeObserver(&owner);
    center.postNotificationNameObject("N", nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"stays:N"}));
}

TEST_F(NotificationCenterTest, ObserversMayRemoveThemselvesAndOthersDuringDelivery) {
    // Declared before the blocks are made, because the blocks capture these tokens by reference
    // and read them only when they run.
    NSObserverToken first, second, third;
    first = center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr, [&](const NSNotification&) {
        heard.push_back("first");
        center.removeObserver(first);   // itself: its own block keeps running safely
        center.removeObserver(second);  // a later one: not called in this delivery
        first.reset();
    });
    second = center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr, record("second"));
    third = center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr, [&](const NSNotification&) {
        heard.push_back("third");
        // Adding during delivery takes effect from the next post.
        center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr, record("added"));
        center.removeObserver(third);
    });

    center.postNotificationNameObject("N", nullptr);
    // second is removed by first before its turn and is not called. The observer that third adds
    // during this post is not called either.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third"}));
    heard.clear();
    center.postNotificationNameObject("N", nullptr);
    // first and third removed themselves and second was removed, so only the observer added during
    // the first post remains.
    EXPECT_EQ(heard, (std::vector<std::string>{"added:N"}));
}

TEST_F(NotificationCenterTest, ASharedObserverThatIsGoneIsSkipped) {
    struct Screen {
        int count = 0;
    };
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<Screen> weak = screen;
    // The block locks the weak pointer without checking it. The second post is safe only if the
    // centre skips a registration whose shared owner has expired.
    center.addObserverSelectorNameObject(screen, [weak](const NSNotification&) { weak.lock()->count++; }, "N", nullptr);
    center.postNotificationNameObject("N", nullptr);
    EXPECT_EQ(screen->count, 1);
    screen.reset();
    center.postNotificationNameObject("N", nullptr);  // would dereference a dead screen if called
}

// With no queue the block runs during postNotificationNameObject, so it sees the posting thread's
// id.
TEST_F(NotificationCenterTest, DeliveryOnThePostersThread) {
    std::thread::id deliveredOn;
    center.addObserverForNameObjectQueueUsingBlock("N", nullptr, nullptr,
                                                   [&](const NSNotification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.postNotificationNameObject("N", nullptr);
    }).join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST_F(NotificationCenterTest, DeliveryToAnOperationQueue) {
    auto queue = NSOperationQueue::create();
    // One operation at a time makes the five deliveries run in posting order, which the expected 0
    // to 4 depends on.
    queue->setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<int> received;
    std::thread::id deliveredOn;
    center.addObserverForNameObjectQueueUsingBlock("N", nullptr, queue, [&](const NSNotification& n) {
        // The block runs on a queue thread, so its writes are guarded before the test thread reads
        // them after the wait.
        std::lock_guard lock(mutex);
        received.push_back(*n.objectAs<int>());
        deliveredOn = std::this_thread::get_id();
    });
    for (int i = 0; i < 5; ++i) center.postNotification(NSNotification("N", nullptr, i));
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4}));
    // The delivery ran on a queue thread, not on the thread that posted.
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST_F(NotificationCenterTest, DeliveryToTheMainQueueWaitsForTheRunLoopAndHonoursRemoval) {
    RunLoop::main().runUntilIdle();  // this thread is the main thread from here on
    std::vector<std::string> received;
    NSObserverToken token = center.addObserverForNameObjectQueueUsingBlock(
        "N", nullptr, NSOperationQueue::mainQueue(), [&](const NSNotification& n) {
            EXPECT_TRUE(isMainThread());
            received.push_back(*n.objectAs<std::string>());
        });
    std::thread([&] { center.postNotification(NSNotification("N", nullptr, std::string("from a queue"))); }).join();
    EXPECT_TRUE(received.empty()) << "the post does not wait for the main queue";
    // runUntil drives the main run loop until the predicate holds, and returns true once it does.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<std::string>{"from a queue"}));

    // Removed after the post but before the queue ran it: not delivered.
    center.postNotification(NSNotification("N", nullptr, std::string("late")));
    // The late post has queued its delivery; removing the token before the run loop drains that
    // delivery must drop it.
    center.removeObserver(token);
    RunLoop::main().runUntilIdle();
    // Still one entry, so the queued late delivery was not run.
    EXPECT_EQ(received.size(), 1u);
}

}  // namespace
