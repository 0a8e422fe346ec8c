#pragma once
// The "Recorder" test plug-in: a connector that keeps to the connector contract (docs/ARCHITECTURE.md)
// and does nothing on its own. It records each send (file, exported name, destination, title,
// plug-in options), and the test tells it when to report progress, success or an error; it lists a
// scripted folder tree, signs in, fails to or signs out, always answering on the main queue.
//
//     RecorderEngine::install();   // registers the connector and the plug-in table with its row
//     ... the pipeline sends a job to "Recorder" ...
//     RecorderEngine::script().sends.back().engine->reportSuccess();
//     RecorderEngine::uninstall();
//
// Header only: the test support library does not link the export library; a test binary that
// includes this links it itself.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "export/Engine.h"
#include "export/ExportContainer.h"
#include "export/ExportInfo.h"

namespace folivo::test {

class RecorderEngine;

struct RecordedSend {
    std::filesystem::path file;
    std::string exportedFilename;
    std::optional<std::string> destinationID;
    std::string title;
    Value::Dictionary pluginOptions;
    // The instance that was asked to send: the one to report through.
    std::shared_ptr<RecorderEngine> engine;
};

class RecorderEngine : public Engine {
public:
    static constexpr std::string_view kPluginName = "Recorder";
    static constexpr std::string_view kErrorDomain = "Recorder";
    // Codes of kErrorDomain that translateToUserError maps.
    static constexpr long kUnauthorized = 401;
    static constexpr long kQuotaExceeded = 507;

    // What every instance shares (each user of a connector makes its own instance).
    struct Script {
        std::vector<RecordedSend> sends;
        // Folder listings by the listed folder's identifier (the root's is "/").
        std::map<std::string, std::vector<std::shared_ptr<ExportDirectoryItem>>> folders;
        bool signedIn = false;
        // The next sign-in fails with this (std::nullopt inside: abandoned by the user).
        std::optional<std::optional<NSError>> loginFailure;
        // canExport refuses with this.
        std::optional<NSError> refusal;
        int logouts = 0;
    };
    static Script& script() {
        static Script shared;
        return shared;
    }

    // Registers the connector and installs the shipped plug-in table with the Recorder's row.
    static void install() {
        Engine::registerEngineClass<RecorderEngine>(std::string(kPluginName) + "Engine");
        Value table = ExportInfo::bundledTable();
        table.asDictionary().insert_or_assign(std::string(kPluginName), Value(Value::Dictionary{
                                                                            {"title", Value("Recorder")},
                                                                            {"icon", Value("export-webdav")},
                                                                            {"needsCredentials", Value(true)},
                                                                            {"requiresFolder", Value(true)},
                                                                            {"supportsAutoUpload", Value(true)},
                                                                        }));
        ExportInfo::setSharedExportInfoForTesting(table);
        script() = Script();
    }
    // Back to the bundle's table; forgets what was recorded (the class stays registered).
    static void uninstall() {
        ExportInfo::setSharedExportInfoForTesting(std::nullopt);
        script() = Script();
    }

    static std::shared_ptr<ExportDirectoryItem> folder(std::string title, std::string identifier) {
        return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(std::move(title), Value(std::move(identifier)));
    }
    static NSError error(long code, std::string description) {
        return NSError::errorWithDescription(std::string(kErrorDomain), code, std::move(description));
    }

    // The test's commands, usable from any thread: they go through the base's reports.
    void reportProgress(double fraction) { uploadProgress(fraction); }
    void reportSuccess() { didExport(); }
    void reportError(const NSError& error) { failedToExportWithError(error); }

    bool canExportError(const ExportContainer&, NSError* error) override {
        if (!script().refusal) return true;
        if (error) *error = *script().refusal;
        return false;
    }

    void send(const std::shared_ptr<ExportContainer>& container) override {
        Engine::send(container);
        RecordedSend sent;
        if (auto exportable = container->exportable()) {
            sent.file = exportable->fileToExport();
            sent.exportedFilename = exportable->exportedFilename();
        }
        sent.destinationID = container->destinationID();
        sent.title = container->title();
        sent.pluginOptions = *container->pluginOptions();
        sent.engine = std::static_pointer_cast<RecorderEngine>(shared_from_this());
        script().sends.push_back(std::move(sent));
    }

    void loginWithViewController(const std::shared_ptr<UIViewController>&) override {
        dispatch_async(dispatch_get_main_queue(), [self = shared_from_this()] {
            auto& shared = script();
            auto delegate = self->loginDelegate();
            if (shared.loginFailure) {
                auto failure = *shared.loginFailure;
                shared.loginFailure.reset();
                if (delegate) delegate->engineLoginFailedWithError(failure);
                return;
            }
            shared.signedIn = true;
            if (delegate) delegate->engineDidLogin();
        });
    }

    void logout() override {
        script().signedIn = false;
        ++script().logouts;
        Engine::logout();
    }

    bool hasCredentials() override { return script().signedIn; }

    NSError translateToUserError(const NSError& error) override {
        if (error.domain() != kErrorDomain) return error;
        const long code = error.code() == kUnauthorized ? 1 : error.code() == kQuotaExceeded ? 4 : 2;
        return NSError::errorWithDescription("ExportErrorDomain", code, error.localizedDescription());
    }

    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override {
        const std::string identifier = directory ? directory->engineObject().stringValue().value_or("/") : "/";
        dispatch_async(dispatch_get_main_queue(), [self = shared_from_this(), directory, identifier] {
            auto delegate = self->directoryDelegate();
            if (!delegate) return;
            auto found = script().folders.find(identifier);
            if (found == script().folders.end()) {
                delegate->engineFailedToLoadContentForDirectoryWithError(*self, error(404, "No such folder: " + identifier));
                return;
            }
            delegate->engineDidLoadContentForDirectory(*self, found->second, directory);
        });
    }

    std::shared_ptr<ExportDirectoryItem> rootDirectory() override { return folder("Recorder", "/"); }
};

}  // namespace folivo::test
