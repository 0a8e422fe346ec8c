#pragma once
// The WebDAV connector (plug-in "WebDav"): uploads an export file into a folder of a WebDAV server
// and lists the server's folders for the folder picker. Address, login, password and root path are
// the server base's; the "Self-signed certificate" switch lets the user accept a certificate the
// system does not trust (the first one the server shows, see WebDavTrustingRequest).

#include <memory>

#include "plugins/server/LoginPasswordHostEngine.h"
#include "plugins/webdav/WebDavClient.h"

inline constexpr std::string_view WebDavErrorDomain = "WebDAV";
inline constexpr std::string_view WebDavClientErrorDomain = "WebDAV client error";

class WebDavEngine : public LoginPasswordHostEngine, public WebDavClientDelegate {
public:
    static constexpr std::string_view kSelfSignedCertificateKey = "WebDAVSelfSignedCertificate";
    // The listing's "no folder here" error.
    static constexpr long kNoFolderErrorCode = 1;
    // The "the answer could not be read" error of a listing or an upload.
    static constexpr long kUnreadableAnswerErrorCode = 2;

    // Registers the connector class; the forms register with the form library's own function.
    static void registerEngine();

    ~WebDavEngine() override;

    bool isSelfSignedCertificate() const;
    // Switching off also forgets every certificate accepted so far.
    void setIsSelfSignedCertificate(bool accepts);

    // Also forgets every certificate accepted so far: signed in, the form offers no switch, so a
    // new sign-in is how the user takes a server's new certificate.
    void logout() override;

    // Made on first use with the connector's host, login, password and switch, then kept.
    std::shared_ptr<WebDavClient> webDavClient();

    void send(const std::shared_ptr<ExportContainer>& container) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;

    void webDavClientDidListPath(WebDavClient& client, const std::string& path, const WebDavMultistatus& listing) override;
    void webDavClientCouldNotReadListing(WebDavClient& client, const std::string& path) override;
    void webDavClientRequestFailedWithStatusCode(WebDavClient& client, bool upload, long statusCode) override;
    void webDavClientListingFailedWithError(WebDavClient& client, const NSError& error) override;
    void webDavClientDidUploadFile(WebDavClient& client, const std::string& path) override;
    void webDavClientCouldNotReadUploadAnswer(WebDavClient& client, const std::string& path) override;
    void webDavClientUploadFailedWithError(WebDavClient& client, const NSError& error) override;

private:
    void reportListingFailure(const NSError& error);
    void reportExportFailure(const NSError& error);

    std::shared_ptr<WebDavClient> webDavClient_;
};
