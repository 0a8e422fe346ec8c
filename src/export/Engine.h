#pragma once
// The connector base: the contract between the export pipeline and every connector (see "The
// connector contract" in docs/ARCHITECTURE.md). The pipeline finds a plug-in's connector by name,
// asks it whether a job can go, about its sign-in and folders, and has it send a job; the connector
// answers through three delegate protocols, always on the main queue.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/ClassRegistry.h"
#include "Foundation/NSError.h"
#include "Foundation/NSException.h"
#include "export/ExportDirectoryItem.h"

class Engine;
class ExportContainer;
class ExportUserDefaults;
class UIViewController;

// Raised by the operations a connector must supply before anything calls them.
inline constexpr std::string_view EngineImplementMeException = "Implement me";

class EngineExportDelegate {
public:
    virtual ~EngineExportDelegate() = default;
    virtual void engineDidExport() = 0;
    // The connector's own, untranslated error.
    virtual void engineFailedToExportWithError(const NSError& error) = 0;
    // The fraction sent, 0 to 1.
    virtual void engineUploadProgress(double progress) = 0;
};

class ExportEngineDirectoryContentDelegate {
public:
    virtual ~ExportEngineDirectoryContentDelegate() = default;
    virtual void engineDidLoadContentForDirectory(Engine& engine, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                                  const std::shared_ptr<ExportDirectoryItem>& directory) = 0;
    virtual void engineFailedToLoadContentForDirectoryWithError(Engine& engine, const NSError& error) = 0;
};

class ExportEngineLoginDelegate {
public:
    virtual ~ExportEngineLoginDelegate() = default;
    virtual void engineDidLogin() = 0;
    // No error when the user abandoned the sign-in.
    virtual void engineLoginFailedWithError(const std::optional<NSError>& error) = 0;
    virtual void engineDidLogout() = 0;
};

// Connectors are always held by a std::shared_ptr (engineForPlugin, std::make_shared): a report
// keeps its connector alive until it has been delivered.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    virtual ~Engine() = default;

    // A new instance of the class registered as plug-in + "Engine" in ClassRegistry<Engine>, or
    // nullptr: only registered classes are reachable, whatever name a stored record carries.
    static std::shared_ptr<Engine> engineForPlugin(std::string_view plugin);
    // Registers a connector class under its class name, which must be its plug-in's name + "Engine".
    template <class Connector>
    static void registerEngineClass(std::string className);

    std::shared_ptr<EngineExportDelegate> exportDelegate() const { return exportDelegate_.lock(); }
    void setExportDelegate(std::weak_ptr<EngineExportDelegate> delegate) { exportDelegate_ = std::move(delegate); }
    std::shared_ptr<ExportEngineDirectoryContentDelegate> directoryDelegate() const { return directoryDelegate_.lock(); }
    void setDirectoryDelegate(std::weak_ptr<ExportEngineDirectoryContentDelegate> delegate) { directoryDelegate_ = std::move(delegate); }
    std::shared_ptr<ExportEngineLoginDelegate> loginDelegate() const { return loginDelegate_.lock(); }
    void setLoginDelegate(std::weak_ptr<ExportEngineLoginDelegate> delegate) { loginDelegate_ = std::move(delegate); }

    // The class's name without a trailing "Engine" (and without any namespace); "" for the base.
    std::string pluginName() const;
    // True when the job may go; else false and an error whose description and recovery suggestion
    // the workflow shows.
    virtual bool canExportError(const ExportContainer& container, NSError* error);
    // Logs the job; a connector sends ExportContainer::exportable's file and reports one end.
    virtual void send(const std::shared_ptr<ExportContainer>& container);
    virtual void loginWithViewController(const std::shared_ptr<UIViewController>& controller);
    // Forgets the plug-in's folders and auto-upload switch, then tells the login delegate.
    // A connector removes its own stored sign-in first, then calls this.
    virtual void logout();
    virtual bool hasCredentials();
    // The reports: each returns at once and reaches the export delegate of that moment later, on the
    // main queue, in the order they were made.
    void didExport();
    void uploadProgress(double progress);
    void failedToExportWithError(const NSError& error);
    // The error to show and store: a connector maps its failures into "ExportErrorDomain" with an
    // ExportErrorCode; the base gives the error unchanged.
    virtual NSError translateToUserError(const NSError& error);
    virtual void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory);
    // Where a folder listing starts; none in the base. Must be safe off the main thread.
    virtual std::shared_ptr<ExportDirectoryItem> rootDirectory();
    // A new ExportUserDefaults for pluginName on every call.
    std::shared_ptr<ExportUserDefaults> defaults() const;

protected:
    [[noreturn]] static void implementMe();

private:
    std::weak_ptr<EngineExportDelegate> exportDelegate_;
    std::weak_ptr<ExportEngineDirectoryContentDelegate> directoryDelegate_;
    std::weak_ptr<ExportEngineLoginDelegate> loginDelegate_;
};

template <class Connector>
void Engine::registerEngineClass(std::string className) {
    ClassRegistry<Engine>::shared().registerClass(std::move(className), [] { return std::make_shared<Connector>(); });
}
