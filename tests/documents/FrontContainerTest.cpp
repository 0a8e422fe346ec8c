// The front containers: showing documents on a phone and on a tablet, the compact width from
// platform version 8, and the list coming back to take an opened file.
#include <gtest/gtest.h>

#include "ListTestSupport.h"
#include "documents/AllDocumentListController.h"
#include "documents/DocumentViewController.h"
#include "documents/FVNavigationController.h"
#include "documents/FVSplitViewController.h"

namespace folivo::test {
namespace {

// Fixture for the front containers. It builds on DocumentListTest, whose startAfresh and
// makeDocument the tests below rely on.
class FrontContainerTest : public DocumentListTest {
protected:
    // Installs the container as the root of a fresh window, which replaces any earlier one. It
    // pumps once so the container loads its views before the test inspects it.
    template <class Container>
    std::shared_ptr<Container> showContainer(std::shared_ptr<Container> container) {
        window = std::make_shared<UIWindow>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        return container;
    }
    // Builds a document screen for a document with the given name, so each call yields a distinct
    // screen.
    std::shared_ptr<DocumentViewController> screenFor(const std::string& name) {
        return DocumentViewController::initWithDocument(makeDocument(name));
    }
};

TEST_F(FrontContainerTest, APhoneStacksDocumentsOnTheList) {
    // Phone case: the navigation container starts with the document list as its only screen.
    auto navigation = showContainer(FVNavigationController::navigationControllerWithDocumentListController());
    auto list = navigation->documentListController();
    ASSERT_TRUE(std::dynamic_pointer_cast<AllDocumentListController>(list));
    navigation->showDetailViewControllerSender(screenFor("A"), list);
    // Lets the animated show finish before the next show starts.
    UITestDriver::wait(1);
    auto b = screenFor("B");
    navigation->showDetailViewControllerWithoutAnimationSender(b, list);
    UITestDriver::wait(1);
    // Only the list and B remain on the stack, so showing B puts it in A's place rather than above
    // A.
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{list, b}));
}

TEST_F(FrontContainerTest, ATabletReplacesItsDetailForEachDocument) {
    // The idiom is set before the split container is created.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    auto split = FVSplitViewController::splitViewControllerWithDocumentListController();
    // Before the container is shown, its detail side holds no document screen.
    EXPECT_FALSE(split->documentViewController()) << "an empty detail before the list loads";
    EXPECT_EQ(split->documentListController(), split->masterNavigationController()->viewControllers().front());
    // Showing loads the list, which fills the detail side with a document screen that has no
    // document.
    showContainer(split);
    ASSERT_TRUE(split->documentViewController()) << "the list put the empty document screen beside itself";
    EXPECT_FALSE(split->documentViewController()->document());

    // A weak reference keeps the test from holding A alive, so expiry proves the split released
    // it.
    std::weak_ptr<DocumentViewController> a = screenFor("A");
    split->showDetailViewControllerSender(a.lock(), nullptr);
    auto b = screenFor("B");
    split->showDetailViewControllerSender(b, nullptr);
    UITestDriver::wait(1);
    // The two children are the master side and the details navigation container.
    ASSERT_EQ(split->viewControllers().size(), 2u);
    EXPECT_EQ(split->viewControllers()[1], split->detailsNavigationController());
    EXPECT_EQ(split->documentViewController(), b);
    EXPECT_TRUE(a.expired()) << "the screen shown before is let go";

    // Showing a plain view controller leaves documentViewController empty.
    split->showDetailViewControllerSender(std::make_shared<UIViewController>(), nullptr);
    EXPECT_FALSE(split->documentViewController()) << "a screen of another kind";
    EXPECT_FALSE(split->splitViewControllerShouldHideViewControllerInOrientation(*split, *split->masterNavigationController(),
                                                                                 UIInterfaceOrientation::Portrait));
}

TEST_F(FrontContainerTest, ACompactWidthPushesOnTheListSideFromVersionEight) {
    // A split container on a phone-width screen is horizontally compact.
    struct Case {
        std::string version;
        bool pushedOnList;
    };
    // With 8.0.2, B is pushed after the list on the master stack. With 7.1, the master stack keeps
    // only the list and B becomes the detail.
    for (const auto& c : {Case{"8.0.2", true}, Case{"7.1", false}}) {
        SCOPED_TRACE(c.version);
        // Each case resets shared state so the version set by one case does not carry into the
        // next.
        startAfresh();
        UIDevice::currentDevice().setSystemVersion(c.version);
        auto split = showContainer(FVSplitViewController::splitViewControllerWithDocumentListController());
        auto b = screenFor("B");
        split->showDetailViewControllerWithoutAnimationSender(screenFor("A"), nullptr);
        split->showDetailViewControllerWithoutAnimationSender(b, nullptr);
        UITestDriver::wait(1);
        const auto& stack = split->masterNavigationController()->viewControllers();
        if (c.pushedOnList) {
            EXPECT_EQ(stack, (std::vector<std::shared_ptr<UIViewController>>{split->documentListController(), b}));
        } else {
            EXPECT_EQ(stack.size(), 1u);
            EXPECT_EQ(split->documentViewController(), b);
        }
    }
}

TEST_F(FrontContainerTest, AnOpenedFileBringsTheListBackWhenAnotherScreenIsAtTheRoot) {
    // Both containers are run through the same steps, the phone one without a split.
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        startAfresh();
        UIDevice::currentDevice().setUserInterfaceIdiom(tablet ? UIUserInterfaceIdiom::Pad : UIUserInterfaceIdiom::Phone);
        // On the tablet the list lives in the split's master navigation stack. On the phone the
        // navigation container is itself that stack.
        std::shared_ptr<FVFrontViewController> front;
        std::shared_ptr<UINavigationController> stack;
        if (tablet) {
            auto split = FVSplitViewController::splitViewControllerWithDocumentListController();
            stack = split->masterNavigationController();
            front = split;
        } else {
            auto navigation = FVNavigationController::navigationControllerWithDocumentListController();
            stack = navigation;
            front = navigation;
        }
        auto list = front->restoredDocumentListController();
        EXPECT_EQ(list, front->documentListController()) << "a list at the root is kept";

        auto other = std::make_shared<UIViewController>();  // the side menu put another screen there
        // Replaces the whole stack, so the list is no longer at its root.
        stack->setViewControllers({other});
        // A new list is made and recorded as the container's list. The stack still holds one
        // screen, so the list takes the other screen's place instead of being pushed onto it.
        auto restored = front->restoredDocumentListController();
        ASSERT_TRUE(restored);
        EXPECT_NE(restored, list);
        EXPECT_EQ(front->documentListController(), restored);
        EXPECT_EQ(stack->viewControllers().size(), 1u);
    }
}

}  // namespace
}  // namespace folivo::test
