#pragma once
// The OneNote connector: one exported document or page becomes a new page (an HTML part with the
// title, the time, an optional description and the file's rendering, plus the file as an
// attachment) in the chosen section. Folders are the user's notebooks and their sections.

#include <memory>
#include <optional>
#include <string>

#include "plugins/live/LiveEngine.h"

class URLClient;
class NSURLRequest;
class Exportable;

class OneNoteEngine : public LiveEngine {
public:
    static constexpr long long kMaximumFileSize = 26214400;  // 25 MiB
    static constexpr const char* kErrorDomain = "OneNote";
    static constexpr const char* kDescriptionOption = "OneNotePluginOptionDescription";
    static constexpr double kPageTimeout = 120;

    std::string scopes() const override {
        return "wl.signin wl.basic wl.offline_access wl.skydrive_update Office.OneNote_Create";
    }
    std::string loggedInSettingsKey() const override { return "kOneNoteLoggedInSettingsKey"; }
    bool canExportError(const ExportContainer& container, NSError* error) override;
    void liveSend(const std::shared_ptr<ExportContainer>& container) override;
    void liveLoadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;

    // Now, "yyyy-MM-dd'T'HH:mm:ssZZZZZ" in the device's time zone.
    static std::string iso8601DateString();
    // False, and nothing added, when the client has no token set to send.
    bool addCredentialsToRequest(NSURLRequest& request);

    // The page's HTML; the texts are escaped, so a title cannot add markup to the page.
    // `attachmentMarkup` is the rendering element built by attachmentMarkupForJPEG / ForPDF.
    static std::string pageHTML(const std::string& title, const std::string& date, const std::string& description,
                                const std::string& attachmentMarkup);
    static std::string attachmentMarkupForJPEG(double width, double height);
    static std::string attachmentMarkupForPDF(const std::string& exportedFilename);
    static std::string escapeHTML(const std::string& text);
    // The service's base URL (the OneNoteBaseURL setting, ending in "/api/v1.0"); none, and the
    // error naming the setting, when it is missing or refused.
    static std::optional<std::string> baseURL(NSError* error);

private:
    std::shared_ptr<URLClient> client();
    std::shared_ptr<URLClient> client_;
};
