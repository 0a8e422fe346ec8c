#pragma once
// The OneDrive connector ("SkyDrive"): uploads the export file into a OneDrive folder (a file of
// the same name there is left alone: the service names the new one) and lists folders for the picker.

#include "plugins/live/LiveEngine.h"

class SkyDriveEngine : public LiveEngine {
public:
    static constexpr const char* kRootPath = "me/skydrive";

    std::string scopes() const override { return "wl.signin wl.basic wl.offline_access wl.skydrive_update"; }
    std::string loggedInSettingsKey() const override { return "kSkyDriveLoggedInSettingsKey"; }
    void liveSend(const std::shared_ptr<ExportContainer>& container) override;
    void liveLoadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;
    NSError translateToUserError(const NSError& error) override;

    void liveOperationSucceeded(const LiveOperation& operation) override;
    void liveOperationFailed(const NSError& error, const LiveOperation& operation) override;
    void liveUploadProgressed(long long sent, long long total, const LiveOperation& operation) override;

    // The listing's items: "folder" entries as folders (engine object the id), anything else as a
    // file carrying the whole entry; in the answer's order.
    static std::vector<std::shared_ptr<ExportDirectoryItem>> itemsFromListing(const nlohmann::json& result);
};
