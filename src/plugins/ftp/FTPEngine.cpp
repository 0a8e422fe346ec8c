/*
 * Bridges the export engine interface to one lazily made FTPClient: send uploads the exported
 * file, loadContent lists a directory, and the client's delegate callbacks turn results into
 * folder items or export outcomes. Directory items carry the server path as their engine object,
 * which loadContent hands back to the client. The engine must be owned by a shared_ptr, as it
 * passes itself to the client as delegate.
 */
#include "plugins/ftp/FTPEngine.h"

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"

void FTPEngine::registerEngine() { Engine::registerEngineClass<FTPEngine>("FTPEngine"); }

FTPEngine::~FTPEngine() {
    // Detaches the engine from a client that other shared owners may keep alive.
    if (ftpClient_) ftpClient_->setDelegate({});
}

std::shared_ptr<FTPClient> FTPEngine::ftpClient() {
    if (!ftpClient_) {
        ftpClient_ = std::make_shared<FTPClient>(host(), username().value_or(""), password().value_or(""));
        // Host, login and password are read only here; the kept client goes on using them.
        ftpClient_->setDelegate(std::dynamic_pointer_cast<FTPClientDelegate>(shared_from_this()));
    }
    return ftpClient_;
}

void FTPEngine::send(const std::shared_ptr<ExportContainer>& container) {
    Engine::send(container);
    auto exportable = container ? container->exportable() : nullptr;
    if (!exportable) {
        // With no exportable, the failure is reported at once with the client's filename refusal.
        if (auto delegate = exportDelegate()) delegate->engineFailedToExportWithError(FTPClient::refusal("Invalid FTP filename"));
        return;
    }
    // A container with no destination uploads into the top, "/".
    ftpClient()->uploadFile(exportable->fileToExport(), exportable->exportedFilename(), container->destinationID().value_or("/"));
}

void FTPEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    const Value& object = directory ? directory->engineObject() : Value();
    ftpClient()->listDirectory(object.isString() ? object.asString() : "/");
}

std::shared_ptr<ExportDirectoryItem> FTPEngine::rootDirectory() {
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(NSLocalizedString("Root"), "/");
}

void FTPEngine::ftpClientDidListDirectory(FTPClient&, const std::vector<FTPListingEntry>& entries, const std::string&,
                                          const std::string& directoryPath) {
    std::vector<const FTPListingEntry*> folders;
    for (const auto& entry : entries)
        if (entry.type == FTPResourceTypeDirectory) folders.push_back(&entry);
    // Only directories are kept, ordered by name bytewise; files and links are left out.
    std::stable_sort(folders.begin(), folders.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    std::vector<std::shared_ptr<ExportDirectoryItem>> content;
    for (const auto* folder : folders) content.push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(folder->name, folder->path));
    // Paths of FTP listings are plain: the last segment is the name as it is.
    const std::string name = directoryPath.substr(directoryPath.rfind('/') + 1);
    const std::string title = name.empty() ? std::string("/") : name;
    auto directory = ExportDirectoryItem::directoryWithDisplayTitleEngineObject(title, directoryPath);
    if (auto delegate = directoryDelegate()) delegate->engineDidLoadContentForDirectory(*this, content, directory);
}

void FTPEngine::ftpClientDidUploadFile(FTPClient&) {
    if (auto delegate = exportDelegate()) delegate->engineDidExport();
}

void FTPEngine::ftpClientRequestFailed(FTPClient&, bool listing, const NSError& error) {
    if (listing) {
        if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, error);
    } else if (auto delegate = exportDelegate()) {
        delegate->engineFailedToExportWithError(error);
    }
}
