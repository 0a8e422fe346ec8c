#pragma once
// The WebDAV client of the connector: lists a folder (PROPFIND, depth 1) and uploads a file (PUT)
// on a server named by an address, a login and a password. Requests run on the network client;
// reports reach the delegate on the main thread.
//
// The address is trimmed of blanks, tabs, line breaks and slashes at both ends and must carry its
// own scheme. Folder paths become request URLs by the rule of ServerAddress.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Network/URLClient.h"
#include "plugins/webdav/WebDavMultistatus.h"

class WebDavClient;

class WebDavClientDelegate {
public:
    virtual ~WebDavClientDelegate() = default;
    // A listing answered 200 or 207; `listing` holds its items (none when the answer was a web page).
    virtual void webDavClientDidListPath(WebDavClient& client, const std::string& path, const WebDavMultistatus& listing) = 0;
    // A listing answered 200 or 207 with a body that is no multistatus document that can be read.
    virtual void webDavClientCouldNotReadListing(WebDavClient& client, const std::string& path) = 0;
    // A request answered with a status it does not take (`upload` tells which request).
    virtual void webDavClientRequestFailedWithStatusCode(WebDavClient& client, bool upload, long statusCode) = 0;
    // The connection itself failed (no network, refused certificate, cancelled challenge, time-out).
    virtual void webDavClientListingFailedWithError(WebDavClient& client, const NSError& error) = 0;
    virtual void webDavClientDidUploadFile(WebDavClient& client, const std::string& path) = 0;
    // An upload answered 207 with a body that is no multistatus document that can be read.
    virtual void webDavClientCouldNotReadUploadAnswer(WebDavClient& client, const std::string& path) = 0;
    virtual void webDavClientUploadFailedWithError(WebDavClient& client, const NSError& error) = 0;
};

class WebDavClient {
public:
    static constexpr std::string_view kPropfindBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
        "<D:resourcetype/><D:creationdate/><D:getlastmodified/><D:displayname/>"
        "<D:getcontentlength/><D:getcontenttype/><D:lockdiscovery/><D:supportedlock/>"
        "</D:prop></D:propfind>";
    // An upload has no time limit of its own beyond this: the network client's idle time-out ends
    // one whose server falls silent.
    static constexpr double kUploadTimeoutInterval = 24 * 60 * 60;

    WebDavClient(std::string address, std::string login, std::string password, bool acceptsSelfSignedCertificate);
    ~WebDavClient();
    WebDavClient(const WebDavClient&) = delete;
    WebDavClient& operator=(const WebDavClient&) = delete;

    const std::string& address() const { return address_; }
    void setDelegate(std::weak_ptr<WebDavClientDelegate> delegate) { delegate_ = std::move(delegate); }

    // The URL text of a folder path (see ServerAddress).
    std::string urlStringForPath(const std::string& path) const;
    // The URL text of `filename` in the folder `path`: its last path segment, escaped.
    std::string urlStringForFile(const std::string& filename, const std::string& path) const;

    void listPath(const std::string& path);
    void uploadFile(const std::filesystem::path& file, const std::string& filename, const std::string& path);

    // The MIME type of a local file, by its extension.
    static std::string mimeTypeForFile(const std::filesystem::path& file);

private:
    // An error that says what went wrong in words the user can act on, for a refused changed certificate.
    NSError explainedError(const NSError& error, const std::string& url, bool refusedChangedCertificate) const;

    std::string address_;
    std::string login_;
    std::string password_;
    bool acceptsSelfSignedCertificate_;
    std::unique_ptr<URLClient> urlClient_;
    std::weak_ptr<WebDavClientDelegate> delegate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
