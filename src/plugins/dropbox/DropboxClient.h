#pragma once
// The Dropbox REST client (Core API v1) as the connector uses it: upload of a local file into a
// folder path under a name ("files_put"), and a path's metadata with its contents. Requests go to
// the "DropboxBaseURL" setting with the link's access token; answers come on the main queue.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSError.h"

class CloudAuthorization;

// Failures the service answered carry its HTTP status as their code; the client's own are below.
inline constexpr std::string_view DropboxErrorDomain = "dropbox.com";
enum : long {
    DropboxErrorGenericError = 1000,
    DropboxErrorFileNotFound = 1001,
    DropboxErrorInsufficientDiskSpace = 1002,
};

struct DropboxMetadata {
    std::string path;
    bool isDirectory = false;
    std::vector<DropboxMetadata> contents;
};

class DropboxRestClient {
public:
    virtual ~DropboxRestClient() = default;

    struct UploadHandlers {
        std::function<void(double)> progress;
        // No error: uploaded to `destinationPath`.
        std::function<void(const std::string& destinationPath, const std::optional<NSError>&)> completion;
    };
    virtual void uploadFile(const std::string& filename, const std::string& toPath, const std::filesystem::path& fromPath,
                            UploadHandlers handlers) = 0;
    virtual void loadMetadata(const std::string& path,
                              std::function<void(const std::optional<DropboxMetadata>&, const std::optional<NSError>&)> completion) = 0;
};

class DropboxHTTPClient : public DropboxRestClient {
public:
    // The most entries a listing answer may hold.
    static constexpr std::size_t kMaximumEntries = 25000;

    // `authorizationFailed` hears every 401 answer (the stored link was refused) and every request
    // left unsent for want of a token.
    DropboxHTTPClient(std::shared_ptr<CloudAuthorization> authorization, std::function<void()> authorizationFailed);

    void uploadFile(const std::string& filename, const std::string& toPath, const std::filesystem::path& fromPath,
                    UploadHandlers handlers) override;
    void loadMetadata(const std::string& path,
                      std::function<void(const std::optional<DropboxMetadata>&, const std::optional<NSError>&)> completion) override;

    // The error of an answer that is not a success (its "error" text as the description).
    static NSError errorFromAnswer(long status, const std::string& body);

private:
    // The Authorization header's value for the link's token; none when there is no token a header
    // can carry, the authorization failure then told.
    std::optional<std::string> authorizationToSend() const;

    std::shared_ptr<CloudAuthorization> authorization_;
    std::function<void()> authorizationFailed_;
};
