#pragma once
// The Box client (Content API 2.0) as the connector uses it: folder information and items by id,
// upload of a file as a new file or as a new version of one. Requests go to the "BoxBaseURL"
// setting with the shared authorization's access token. An answer 401 makes the client renew the
// token and send the request once more; the caller hears only the outcome of that repeat (or the
// renewal's failure), exactly once, on the main queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/NSError.h"

class CloudAuthorization;

// The client's failures: the HTTP status as code, the service's JSON error body under
// BoxJSONErrorBodyKey (its text), or the transport's own error (NSURLErrorDomain) unchanged.
inline constexpr std::string_view BoxClientErrorDomain = "BoxClientErrorDomain";
inline constexpr std::string_view BoxJSONErrorBodyKey = "BoxJSONErrorBody";
// The access token had expired: the client renewed it and repeats the request.
inline constexpr long BoxErrorTokenRefreshed = 20000;

// Posted on the main queue with the shared authorization as object.
inline constexpr const char* BoxOAuth2SessionDidBecomeAuthenticatedNotification = "BoxOAuth2SessionDidBecomeAuthenticated";
inline constexpr const char* BoxOAuth2SessionDidRefreshTokensNotification = "BoxOAuth2SessionDidRefreshTokens";

// The process-wide authorization: the application's client id and secret and the user's tokens
// (through a CloudAuthorization that the sign-in fills). Safe from any thread.
class BoxAuthorization {
public:
    static BoxAuthorization& shared();

    void setClientIdAndSecret(std::string clientId, std::string clientSecret);
    std::string clientId() const;

    std::shared_ptr<CloudAuthorization> tokens() const;
    void setTokens(std::shared_ptr<CloudAuthorization> tokens);
    // A usable access token is held.
    bool isAuthorized() const;
    // Renews the access token; posts the tokens-refreshed notification when it worked.
    void refresh(std::function<void(std::optional<NSError>)> completion);
    // Tells the observers that a sign-in completed.
    void postAuthenticated();

private:
    mutable std::mutex mutex_;
    std::string clientId_;
    std::string clientSecret_;
    std::shared_ptr<CloudAuthorization> tokens_;
};

struct BoxItem {
    std::string type;  // "folder", "file", "web_link", …
    std::string id;
    std::string name;
};

class BoxClient {
public:
    virtual ~BoxClient() = default;

    using JSONCompletion = std::function<void(const std::optional<nlohmann::json>&, const std::optional<NSError>&)>;
    using ItemsCompletion = std::function<void(const std::optional<std::vector<BoxItem>>&, const std::optional<NSError>&)>;
    struct UploadHandlers {
        // (expected total bytes, bytes sent)
        std::function<void(int64_t, int64_t)> progress;
        std::function<void(const std::optional<NSError>&)> completion;
    };

    virtual void folderInfo(const std::string& folderId, JSONCompletion completion) = 0;
    virtual void folderItems(const std::string& folderId, long limit, ItemsCompletion completion) = 0;
    virtual void uploadFile(const std::string& name, const std::string& parentId, const std::filesystem::path& file, int64_t length,
                            UploadHandlers handlers) = 0;
    virtual void uploadNewVersion(const std::string& fileId, const std::string& name, const std::filesystem::path& file, int64_t length,
                                  UploadHandlers handlers) = 0;
};

class BoxHTTPClient : public BoxClient {
public:
    static constexpr std::size_t kMaximumEntries = 1000;

    void folderInfo(const std::string& folderId, JSONCompletion completion) override;
    void folderItems(const std::string& folderId, long limit, ItemsCompletion completion) override;
    void uploadFile(const std::string& name, const std::string& parentId, const std::filesystem::path& file, int64_t length,
                    UploadHandlers handlers) override;
    void uploadNewVersion(const std::string& fileId, const std::string& name, const std::filesystem::path& file, int64_t length,
                          UploadHandlers handlers) override;

    // The error of an answer that is not a success, its JSON body kept.
    static NSError errorFromAnswer(long status, const std::string& body);
};
