/*
 * Passes each start-up need to the shared singleton that serves it, one forwarder per call, and
 * keeps no state of its own. Export support is compiled in only when the export header can be
 * found; without it the export calls do nothing. The two sweep methods take the launch time as the
 * line between this process's files and those of earlier runs.
 */
#include "app/AppDelegateServices.h"

#include "Analytics/UsageAnalytics.h"
#include "CrashReporting/CrashReporter.h"
#include "Logging/LogSinks.h"
#include "Logging/Logging.h"
#include "RatingPrompt/AppRatingPrompt.h"
#include "app/DeploymentSettings.h"
#include "import/FileImportOperation.h"
#include "plugins/dropbox/DropboxAccountLink.h"
#include "store/DocumentManager.h"
#include "store/FVCrashReportLogger.h"
#include "store/FVEnvironment.h"
#include "store/FileHelpers.h"
#include "store/Settings.h"
#include "store/StoreLeftoverSweeper.h"
#include "ui/TQNotificationCenter.h"

#if __has_include("export/Export.h")
#include "export/Export.h"
#include "export/ExportFileBuilder.h"
// Defined only when the export headers exist, so the export calls below compile either way.
#define FOLIVO_HAS_EXPORT_RECORDS 1
#endif

std::string AppDelegateServices::crashReportAPIKey() { return DeploymentSettings::valueForKey(kCrashReportAPIKeySetting); }
std::string AppDelegateServices::analyticsAPIKey() { return DeploymentSettings::valueForKey(kAnalyticsAPIKeySetting); }
std::string AppDelegateServices::debugID() { return Settings::sharedSettings().debugID(); }

void AppDelegateServices::crashReporterStartWithAPIKey(std::string_view apiKey) {
    CrashReporter::sharedReporter().startWithAPIKey(apiKey);
}

void AppDelegateServices::crashReporterSetUserIdentifier(const std::string& identifier) {
    CrashReporter::sharedReporter().setUserIdentifier(identifier);
}

std::shared_ptr<spdlog::sinks::sink> AppDelegateServices::crashReportLogSink() { return FVCrashReportLogger::sharedInstance(); }
std::shared_ptr<spdlog::sinks::sink> AppDelegateServices::systemLogSink() { return LogSinks::systemLog(); }
std::shared_ptr<spdlog::sinks::sink> AppDelegateServices::consoleLogSink() { return LogSinks::console(); }
std::shared_ptr<spdlog::sinks::sink> AppDelegateServices::fileLogSink() { return FVEnvironment::sharedFVEnvironment().fileLogger(); }
// Adds to the global logging sinks, so four calls give four sinks.
void AppDelegateServices::addLogSink(std::shared_ptr<spdlog::sinks::sink> sink) { Logging::addSink(std::move(sink)); }

// The coordinator is fetched only because fetching it opens the store. A failure shows up later
// through persistentStoreError.
void AppDelegateServices::openDocumentStore() { DocumentManager::sharedManager().persistentStoreCoordinator(); }
void AppDelegateServices::documentManagerWillTerminate() { DocumentManager::sharedManager().willTerminate(); }

void AppDelegateServices::markAllRunningExportsAsFailed() {
#ifdef FOLIVO_HAS_EXPORT_RECORDS
    Export::markAllRunningOperationAsFailed();
#endif
    // Without the export records there is nothing an earlier process could have left running.
}

void AppDelegateServices::emptyTemporaryDirectory() { FileHelpers::emptyTemporaryDirectory(); }

// No error gives no value. Otherwise the result is the error's localized description, which
// AppDelegate puts in its alert.
std::optional<std::string> AppDelegateServices::documentStoreProblem() {
    auto error = DocumentManager::sharedManager().persistentStoreError();
    if (!error) return std::nullopt;
    return error->localizedDescription();
}

void AppDelegateServices::sweepStoreLeftovers() { StoreLeftoverSweeper::sweepLeftovers(); }

// With exports compiled in, files built before the launch are unfinished builds of an ended
// process. Files built after it may belong to this process.
void AppDelegateServices::sweepExportLeftovers(std::chrono::system_clock::time_point launch) {
#ifdef FOLIVO_HAS_EXPORT_RECORDS
    ExportFileBuilder::sweepUnfinishedFiles(launch);
#endif
    // Without the export pipeline no export file is ever built.
    (void)launch;
}

// keep is passed on unchanged, and an empty optional spares nothing.
void AppDelegateServices::sweepInboxLeftovers(std::chrono::system_clock::time_point launch,
                                              const std::optional<std::filesystem::path>& keep) {
    StoreLeftoverSweeper::sweepInboxLeftovers(launch, keep);
}

void AppDelegateServices::ratingPromptAppLaunched(bool canPromptForRating) {
    AppRatingPrompt::sharedPrompt().appLaunched(canPromptForRating);
}

void AppDelegateServices::ratingPromptAppEnteredForeground(bool canPromptForRating) {
    AppRatingPrompt::sharedPrompt().appEnteredForeground(canPromptForRating);
}

std::shared_ptr<TQNotificationCenter> AppDelegateServices::createNotificationCenter() { return TQNotificationCenter::create(); }

void AppDelegateServices::analyticsSetSecureTransportEnabled(bool enabled) {
    UsageAnalytics::sharedAnalytics().setSecureTransportEnabled(enabled);
}
void AppDelegateServices::analyticsStartSession(std::string_view apiKey) { UsageAnalytics::sharedAnalytics().startSession(apiKey); }
void AppDelegateServices::analyticsLogEvent(std::string_view name) { UsageAnalytics::sharedAnalytics().logEvent(name); }

std::shared_ptr<NSOperationQueue> AppDelegateServices::operationQueue() { return FVEnvironment::sharedFVEnvironment().operationQueue(); }

// Makes a new operation on each call without queuing it; the caller adds it to operationQueue.
std::shared_ptr<NSOperation> AppDelegateServices::fileImportOperationWithURL(const NSURL& url) {
    return FileImportOperation::initWithURL(url);
}

std::shared_ptr<DropboxAccountLink> AppDelegateServices::dropboxAccountLink() { return DropboxAccountLink::sharedLink(); }
