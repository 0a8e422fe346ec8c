/*
 * Sends and lists OneDrive folders through the account client's own upload and get calls rather
 * than raw HTTP. An upload passes an empty user state and a listing passes its directory. The
 * client's answers arrive in liveOperationSucceeded and liveOperationFailed, which use directoryOf
 * on that user state to decide whether the export delegate or the directory delegate is told.
 */
#include "plugins/live/SkyDriveEngine.h"

#include "Foundation/NSJSONSerialization.h"
#include "export/Export.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"

void SkyDriveEngine::liveSend(const std::shared_ptr<ExportContainer>& container) {
    const auto exportable = container ? container->exportable() : nullptr;
    if (!exportable) return failedToExportWithError(NSError::errorWithDescription(kErrorDomain, 2, "Nothing to send."));
    // Without a destination, the file goes to kRootPath.
    const std::string folder = container->destinationID().value_or(kRootPath);
    auto self = std::static_pointer_cast<SkyDriveEngine>(shared_from_this());
    liveConnectClient()->upload(folder, exportable->exportedFilename(), exportable->fileToExport(),
                                std::weak_ptr<LiveOperationDelegate>(self), std::any());
}

void SkyDriveEngine::liveLoadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    // kRootPath is used when there is no directory or its engine object is not a string;
    // rootDirectory's own engine object is kRootPath.
    std::string path = kRootPath;
    if (directory && directory->engineObject().isString()) path = directory->engineObject().asString();
    auto self = std::static_pointer_cast<SkyDriveEngine>(shared_from_this());
    // The directory travels as the user state and comes back in the operation for directoryOf.
    liveConnectClient()->get(path + "/files", std::weak_ptr<LiveOperationDelegate>(self), std::any(directory));
}

std::shared_ptr<ExportDirectoryItem> SkyDriveEngine::rootDirectory() {
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject("OneDrive", Value(kRootPath));
}

NSError SkyDriveEngine::translateToUserError(const NSError& error) {
    // A string "message" in the error's userInfo becomes the description, in the export domain
    // with code 0; otherwise the error carries no description.
    const auto message = error.userInfo().find("message");
    if (message != error.userInfo().end() && message->second.isString())
        return NSError(std::string(ExportErrorDomain), 0, {{std::string(NSLocalizedDescriptionKey), message->second}});
    return NSError(std::string(ExportErrorDomain), 0);
}

std::vector<std::shared_ptr<ExportDirectoryItem>> SkyDriveEngine::itemsFromListing(const nlohmann::json& result) {
    std::vector<std::shared_ptr<ExportDirectoryItem>> items;
    const auto data = result.is_object() ? result.find("data") : result.end();
    // Anything other than an object with a "data" array yields an empty listing.
    if (!result.is_object() || data == result.end() || !data->is_array()) return items;
    for (const auto& entry : *data) {
        if (!entry.is_object()) continue;
        // value() returns null JSON for a missing name, so names that are absent or not strings
        // become "".
        const std::string name = entry.value("name", nlohmann::json()).is_string() ? entry["name"].get<std::string>() : "";
        const bool folder = entry.contains("type") && entry["type"] == "folder";
        // Only entries typed "folder" become directories, with their string id or an empty Value.
        // Every other entry is a file carrying the whole entry as its engine object.
        if (folder) {
            const Value id = entry.contains("id") && entry["id"].is_string() ? Value(entry["id"].get<std::string>()) : Value();
            items.push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(name, id));
        } else {
            items.push_back(ExportDirectoryItem::fileWithDisplayTitleEngineObject(
                name, NSJSONSerialization::valueWithJSON(entry).value_or(Value())));
        }
    }
    return items;
}

void SkyDriveEngine::liveOperationSucceeded(const LiveOperation& operation) {
    const auto directory = directoryOf(operation.userState);
    // A user state with no directory is taken as an upload that has finished.
    if (!directory) {
        if (auto delegate = exportDelegate()) delegate->engineDidExport();
        return;
    }
    if (auto delegate = directoryDelegate()) delegate->engineDidLoadContentForDirectory(*this, itemsFromListing(operation.result), directory);
}

void SkyDriveEngine::liveOperationFailed(const NSError& error, const LiveOperation& operation) {
    if (directoryOf(operation.userState)) {
        if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, error);
    } else if (auto delegate = exportDelegate()) {
        delegate->engineFailedToExportWithError(error);
    }
}

void SkyDriveEngine::liveUploadProgressed(long long sent, long long total, const LiveOperation&) {
    // Example: 512 of 2048 bytes gives 0.25. A total of zero or less reports 0 instead of
    // dividing.
    if (auto delegate = exportDelegate()) delegate->engineUploadProgress(total > 0 ? static_cast<double>(sent) / static_cast<double>(total) : 0.0);
}
