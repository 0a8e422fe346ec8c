/*
 * Base fixture for the help-screen tests, built on a data-root test. SetUp switches dispatch to
 * virtual time and resets the driver, the window providers, the environment, the account store,
 * the recorded requests and the outbox announcer. TearDown closes alerts and sheets, drops the
 * window, drains background and idle work, then restores each hook, with real time last. Tests
 * call show to put a screen in a navigation controller on a fresh key window, then waitFor to let
 * loads and animations finish.
 */
#pragma once
// Shared by the help-screen tests: a data root, virtual time for the screens' animations, a clean
// screen, a local web server for the help and social sites, and the outbox read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Dispatch/Dispatch.h"
#include "support/MailMessageReader.h"
#include "MessageUI/MFMailComposeViewController.h"
#include "MessageUI/MFMessageComposeViewController.h"
#include "MessageUI/MFOutbox.h"
#include "Social/ACAccountStore.h"
#include "Social/SLComposeViewController.h"
#include "Social/SLRequest.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "support/DataRoot.h"
#include "support/LocalHTTPServer.h"
#include "ui/UIViewController+FV.h"

class HelpScreenTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        UIViewControllerFV::revealControllerProvider = nullptr;
        UIViewControllerFV::applicationWindowProvider = nullptr;
        FVEnvironment::resetForTesting();
        ACAccountStore::reset();
        SLRequest::resetRecordedRequests();
        // A no-op announcer keeps outbox writes quiet during a test; TearDown sets it back to
        // null.
        MFOutbox::announcer = [](const std::string&) {};
    }
    void TearDown() override {
        UIAlertView::closeAllWithoutNotifying();
        UIActionSheet::closeAllWithoutNotifying();
        UITestDriver::reset();
        // The window is released before the loop is drained, so work the screens left behind runs
        // out while dispatch is still on virtual time.
        window.reset();
        RunLoop::main().runUntilBackgroundWorkEnds();
        RunLoop::main().runUntilIdle();
        MFOutbox::announcer = nullptr;
        MFMailComposeViewController::setCanSendMailForTesting(std::nullopt);
        ACAccountStore::reset();
        FVEnvironment::resetForTesting();
        DataRootTest::TearDown();
        DispatchClock::useRealTime();
    }

    void show(const std::shared_ptr<UIViewController>& screen) {
        window = std::make_shared<UIWindow>();
        window->setRootViewController(UINavigationController::initWithRootViewController(screen));
        window->makeKeyAndVisible();
        UITestDriver::pump();
    }
    // Lets background work (loads, requests) come back and the screen's animations play.
    bool waitFor(const std::function<bool()>& done) {
        // Returns whether done became true within a limit of 20; the extra runFor(1) happens
        // either way, so animations play even after a timeout.
        const bool reached = RunLoop::main().runUntil(done, 20);
        RunLoop::main().runFor(1);
        return reached;
    }
    static void setSetting(std::string_view key, const std::string& value) { Settings::sharedSettings().setStringForKey(value, key); }

    std::vector<std::filesystem::path> outboxFiles() const { return folivo::test::mailFilesIn(MFOutbox::folder()); }
    static std::string contents(const std::filesystem::path& path) { return folivo::test::mailFileContents(path); }
    static std::shared_ptr<UIAlertView> visibleAlert() {
        auto alerts = UIAlertView::visibleAlertViews();
        // The newest alert is the last one; null when none is up.
        return alerts.empty() ? nullptr : alerts.back();
    }

    // Keeps the shown screen alive for the whole test; TearDown resets it.
    std::shared_ptr<UIWindow> window;
};
