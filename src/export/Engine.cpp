/*
 * Implements the connector base: finding a connector class by plug-in name, deriving that name
 * back from the object's own type, and the defaults a connector inherits. Operations a connector
 * must supply raise EngineImplementMeException; the three reports hop to the main queue before
 * calling the export delegate; logout and defaults key the plug-in's stored settings by
 * pluginName.
 */
#include "export/Engine.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
#include "export/ExportUserDefaults.h"

namespace {

constexpr std::string_view kEngineClassSuffix = "Engine";

std::string engineClassNameOf(const Engine& engine) {
    const char* mangled = typeid(engine).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // When demangling fails the raw type name is used, and free accepts the null result.
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    // A connector in a namespace is still known by its class's own name.
    if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

}  // namespace

std::shared_ptr<Engine> Engine::engineForPlugin(std::string_view plugin) {
    // For example, plug-in "Foo" looks up the class registered as "FooEngine".
    return ClassRegistry<Engine>::shared().create(std::string(plugin) + std::string(kEngineClassSuffix));
}

std::string Engine::pluginName() const {
    std::string name = engineClassNameOf(*this);
    // "FooEngine" gives "Foo" and the base "Engine" gives ""; a class name without the suffix is
    // returned whole.
    if (name.size() >= kEngineClassSuffix.size() && name.ends_with(kEngineClassSuffix))
        name.erase(name.size() - kEngineClassSuffix.size());
    return name;
}

void Engine::implementMe() { throw NSException(std::string(EngineImplementMeException), ""); }

// The default accepts every job and leaves the error untouched.
bool Engine::canExportError(const ExportContainer&, NSError*) { return true; }

void Engine::send(const std::shared_ptr<ExportContainer>& container) {
    // A null container is logged as "(null)" rather than dereferenced.
    const std::string options = container ? Value(*container->pluginOptions()).description() : std::string("(null)");
    FVLogInfo("Exporting {} to {}", options, pluginName());
}

void Engine::loginWithViewController(const std::shared_ptr<UIViewController>&) { implementMe(); }

void Engine::logout() {
    auto stored = defaults();
    // Both folder choices and the auto-upload switch are cleared before the delegate hears of it,
    // so it reads the cleared state.
    stored->clearDirectoryForType(ExportUserDefaults::DefaultDirectory);
    stored->clearDirectoryForType(ExportUserDefaults::AutoUploadDirectory);
    stored->setAutoUploadEnabled(false);
    if (auto delegate = loginDelegate()) delegate->engineDidLogout();
}

bool Engine::hasCredentials() { implementMe(); }

void Engine::didExport() {
    dispatch_async(dispatch_get_main_queue(), [self = shared_from_this()] {
        if (auto delegate = self->exportDelegate()) delegate->engineDidExport();
    });
}

void Engine::uploadProgress(double progress) {
    dispatch_async(dispatch_get_main_queue(), [self = shared_from_this(), progress] {
        if (auto delegate = self->exportDelegate()) delegate->engineUploadProgress(progress);
    });
}

void Engine::failedToExportWithError(const NSError& error) {
    // The error is copied into the block, so the caller's error may go away before it is
    // delivered.
    dispatch_async(dispatch_get_main_queue(), [self = shared_from_this(), error] {
        if (auto delegate = self->exportDelegate()) delegate->engineFailedToExportWithError(error);
    });
}

NSError Engine::translateToUserError(const NSError& error) { return error; }

void Engine::loadContent(const std::shared_ptr<ExportDirectoryItem>&) { implementMe(); }

std::shared_ptr<ExportDirectoryItem> Engine::rootDirectory() { return nullptr; }

std::shared_ptr<ExportUserDefaults> Engine::defaults() const { return ExportUserDefaults::defaultsForPlugin(pluginName()); }
