#pragma once
// What start-up asks of the rest of the system, one call each. The app uses the real services;
// a test puts recording ones in their place to follow the launch step by step.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSURL.h"

class DropboxAccountLink;
class TQNotificationCenter;

class AppDelegateServices {
public:
    virtual ~AppDelegateServices() = default;

    virtual std::string crashReportAPIKey();
    virtual std::string analyticsAPIKey();
    virtual std::string debugID();

    virtual void crashReporterStartWithAPIKey(std::string_view apiKey);
    virtual void crashReporterSetUserIdentifier(const std::string& identifier);

    virtual std::shared_ptr<spdlog::sinks::sink> crashReportLogSink();
    virtual std::shared_ptr<spdlog::sinks::sink> systemLogSink();
    virtual std::shared_ptr<spdlog::sinks::sink> consoleLogSink();
    virtual std::shared_ptr<spdlog::sinks::sink> fileLogSink();
    virtual void addLogSink(std::shared_ptr<spdlog::sinks::sink> sink);

    // Opens the document store (its persistent store coordinator).
    virtual void openDocumentStore();
    virtual void documentManagerWillTerminate();
    virtual void markAllRunningExportsAsFailed();
    virtual void emptyTemporaryDirectory();
    // Why the document store could not be opened; no value when it is open.
    virtual std::optional<std::string> documentStoreProblem();
    // Tidies the page files: removes the writes an ended process never finished and sets aside
    // what no stored row names.
    virtual void sweepStoreLeftovers();
    // Removes the temporary files of export builds an earlier process never finished (those older
    // than `launch`).
    virtual void sweepExportLeftovers(std::chrono::system_clock::time_point launch);
    // Removes the inbox copies of files an earlier process never finished importing or scanning
    // (those older than `launch`), but never `keep`: the file this launch was handed.
    virtual void sweepInboxLeftovers(std::chrono::system_clock::time_point launch,
                                     const std::optional<std::filesystem::path>& keep);

    virtual void ratingPromptAppLaunched(bool canPromptForRating);
    virtual void ratingPromptAppEnteredForeground(bool canPromptForRating);

    virtual std::shared_ptr<TQNotificationCenter> createNotificationCenter();

    virtual void analyticsSetSecureTransportEnabled(bool enabled);
    virtual void analyticsStartSession(std::string_view apiKey);
    virtual void analyticsLogEvent(std::string_view name);

    // The shared serial queue of imports and the warp.
    virtual std::shared_ptr<NSOperationQueue> operationQueue();
    virtual std::shared_ptr<NSOperation> fileImportOperationWithURL(const NSURL& url);
    virtual std::shared_ptr<DropboxAccountLink> dropboxAccountLink();
};
