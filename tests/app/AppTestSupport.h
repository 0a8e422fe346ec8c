/*
 * RecordingServices stands in for AppDelegateServices: each hook appends a line to trace through
 * note, which also inserts "window root …" and "window key and visible" the first time it sees
 * those states, so a test can see where the window appeared among the launch's calls. Work that
 * should run off the main thread reports through promises that tests wait on. File imports become
 * RecordingImport operations that log their start, their end and the most that ran at once; the
 * first can be held on a gate. AppTest resets the shared singletons and switches dispatch to
 * virtual time around each test, and launch wires a fresh delegate to fresh services, runs the
 * launch and pumps its queued work.
 */
#pragma once
// Start-up against recording services: each call the launch makes is written down in order,
// together with the moments the window gets its root controller and comes on screen.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/null_sink.h>

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "RatingPrompt/AppRatingPrompt.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UITestDriver.h"
#include "app/AppDelegate.h"
#include "plugins/dropbox/DropboxAccountLink.h"
#include "store/FVEnvironment.h"
#include "support/DataRoot.h"

class RecordingImport : public NSOperation {
public:
    // One Log is shared by every import of one services object; the mutex guards it because
    // operations may run on other threads.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> events;
        int running = 0;
        int mostRunning = 0;
        std::shared_future<void> gate;  // the first import waits for it
    };
    RecordingImport(int number, std::shared_ptr<Log> log) : number_(number), log_(std::move(log)) {}
    void main() override {
        note("start", +1);
        // Only import 1 waits, and only when a test has set a gate; a default gate is not valid,
        // so nothing waits.
        if (number_ == 1 && log_->gate.valid()) log_->gate.wait();
        note("end", -1);
    }

private:
    void note(const std::string& what, int change) {
        std::lock_guard lock(log_->mutex);
        log_->running += change;
        // If import 2 starts while import 1 waits, running reaches 2 and mostRunning stays 2;
        // imports run one after another leave it at 1.
        log_->mostRunning = std::max(log_->mostRunning, log_->running);
        // Lines read like "start 1" and "end 1".
        log_->events.push_back(what + " " + std::to_string(number_));
    }
    int number_;
    std::shared_ptr<Log> log_;
};

class RecordingServices : public AppDelegateServices {
public:
    std::vector<std::string> trace;
    std::weak_ptr<AppDelegate> delegate;
    std::shared_ptr<DropboxAccountLink> link;
    std::shared_ptr<RecordingImport::Log> imports = std::make_shared<RecordingImport::Log>();
    std::vector<std::string> importedURLs;
    // Each of these promises can be set only once; a second set_value throws std::future_error.
    std::promise<bool> temporaryDirectoryEmptied;  // true when it ran off the main thread
    std::optional<std::string> storeProblem;       // why the store did not open, when set
    struct Sweep {
        bool offMainThread;
        std::chrono::system_clock::time_point launch;
    };
    std::promise<bool> leftoversSwept;  // true when it ran off the main thread
    std::promise<Sweep> exportLeftoversSwept;

    // Fixed keys let tests expect lines such as "crash reporter start crash-key".
    std::string crashReportAPIKey() override { return "crash-key"; }
    std::string analyticsAPIKey() override { return "analytics-key"; }
    std::string debugID() override { return "debug-id"; }
    void crashReporterStartWithAPIKey(std::string_view key) override { note("crash reporter start " + std::string(key)); }
    void crashReporterSetUserIdentifier(const std::string& id) override { note("crash reporter user " + id); }

    // Each sink is a fresh null sink registered under a name, so addLogSink can record which one
    // was added.
    std::shared_ptr<spdlog::sinks::sink> crashReportLogSink() override { return sink("crash report"); }
    std::shared_ptr<spdlog::sinks::sink> systemLogSink() override { return sink("system log"); }
    std::shared_ptr<spdlog::sinks::sink> consoleLogSink() override { return sink("console"); }
    std::shared_ptr<spdlog::sinks::sink> fileLogSink() override { return sink("file"); }
    // A sink that these factories did not make is recorded with an empty name.
    void addLogSink(std::shared_ptr<spdlog::sinks::sink> s) override { note("log sink " + sinkNames_[s.get()]); }

    void openDocumentStore() override { note("open document store"); }
    void documentManagerWillTerminate() override { note("document manager will terminate"); }
    void markAllRunningExportsAsFailed() override { note("mark running exports failed"); }
    void emptyTemporaryDirectory() override { temporaryDirectoryEmptied.set_value(!isMainThread()); }
    std::optional<std::string> documentStoreProblem() override { return storeProblem; }
    void sweepStoreLeftovers() override { leftoversSwept.set_value(!isMainThread()); }
    void sweepExportLeftovers(std::chrono::system_clock::time_point launch) override {
        exportLeftoversSwept.set_value({!isMainThread(), launch});
    }
    void ratingPromptAppLaunched(bool may) override { note(std::string("rating prompt launched") + (may ? " (may ask)" : "")); }
    void ratingPromptAppEnteredForeground(bool may) override {
        note(std::string("rating prompt foreground") + (may ? " (may ask)" : ""));
    }
    std::shared_ptr<TQNotificationCenter> createNotificationCenter() override {
        note("create banner centre");
        // No banner centre is made.
        return nullptr;
    }
    void analyticsSetSecureTransportEnabled(bool on) override { note(std::string("analytics secure ") + (on ? "on" : "off")); }
    void analyticsStartSession(std::string_view key) override { note("analytics start " + std::string(key)); }
    void analyticsLogEvent(std::string_view name) override { note("event " + std::string(name)); }
    std::shared_ptr<NSOperation> fileImportOperationWithURL(const NSURL& url) override {
        importedURLs.push_back(url.absoluteString());
        // Imports are numbered from 1 in the order they are requested, so import 1 is the one the
        // gate holds.
        return std::make_shared<RecordingImport>(static_cast<int>(importedURLs.size()), imports);
    }
    std::shared_ptr<DropboxAccountLink> dropboxAccountLink() override { return link; }

private:
    std::shared_ptr<spdlog::sinks::sink> sink(const std::string& name) {
        auto s = std::make_shared<spdlog::sinks::null_sink_mt>();
        sinkNames_[s.get()] = name;
        // keep_ keeps each sink alive, so its address stays a valid key in sinkNames_.
        keep_.push_back(s);
        return s;
    }
    // The window's moments are written down when the next call shows them.
    void note(std::string what) {
        // Each window line is written at most once, just before the line of the call during which
        // it was seen.
        if (auto app = delegate.lock(); app && app->window()) {
            if (!sawRoot_ && app->window()->rootViewController()) {
                sawRoot_ = true;
                trace.push_back("window root " + app->window()->rootViewController()->className());
            }
            if (!sawKey_ && UIWindow::keyWindow() == app->window()) {
                sawKey_ = true;
                trace.push_back("window key and visible");
            }
        }
        trace.push_back(std::move(what));
    }
    std::map<const void*, std::string> sinkNames_;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> keep_;
    bool sawRoot_ = false;
    bool sawKey_ = false;
};

class AppTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // Virtual time lets UITestDriver::pump run delayed dispatch work without real waiting.
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        UIApplication::sharedApplication().reset();
        UsageAnalytics::sharedAnalytics().reset();
        AppRatingPrompt::sharedPrompt().reset();
        FVEnvironment::resetForTesting();
    }
    void TearDown() override {
        // Logs are flushed before their sinks are removed, so nothing written during the test is
        // lost.
        Logging::flush();
        Logging::removeAllSinks();
        UITestDriver::reset();
        UIApplication::sharedApplication().reset();
        DropboxAccountLink::setSharedLink(nullptr);
        app.reset();
        FVEnvironment::resetForTesting();
        DispatchClock::useRealTime();
        DataRootTest::TearDown();
    }

    // A launched app, with the launch's queued work done.
    std::shared_ptr<AppDelegate> launch(UIApplicationLaunchOptions options = {}) {
        // Fresh services for each launch, so traces and promises never carry over from an earlier
        // launch.
        services = std::make_shared<RecordingServices>();
        app = std::make_shared<AppDelegate>(services);
        // Held weakly: the delegate owns the services, and the test owns the delegate.
        services->delegate = app;
        UIApplication::sharedApplication().setDelegate(app);
        launchAnswer = app->applicationDidFinishLaunchingWithOptions(UIApplication::sharedApplication(), options);
        // Runs the work the launch queued, so the trace is complete when launch returns.
        UITestDriver::pump();
        return app;
    }

    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<AppDelegate> app;
    bool launchAnswer = false;
};
