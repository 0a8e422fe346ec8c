#pragma once
// Shared by the UIKit tests: a clean screen and virtual time for each test, and a controller
// that writes down its appearance cycle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

class UIKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
    }
    void TearDown() override {
        UITestDriver::reset();
        window.reset();
    }

    // A key window showing the controller, with the first appearance done. The test keeps the
    // window, as the app's delegate does.
    std::shared_ptr<UIWindow> show(const std::shared_ptr<UIViewController>& root) {
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        return window;
    }

    std::shared_ptr<UIWindow> window;
};

using CallLog = std::vector<std::string>;

class RecordingController : public UIViewController {
public:
    RecordingController(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {
        setTitle(name_);
    }
    void viewDidLoad() override { log_->push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { log_->push_back(name_ + ".viewWillAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".viewDidAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ".viewWillDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".viewDidDisappear"); }

private:
    std::string name_;
    std::shared_ptr<CallLog> log_;
};
