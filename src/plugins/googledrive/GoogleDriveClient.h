#pragma once
// The Google Drive client (API v2) as the connector uses it: "files.insert" as a multipart upload
// with its "ocr" parameter, "children.list" with every page fetched, and "files.get" lookups in
// batches with one overall completion. Requests go to the "GoogleDriveBaseURL" setting with the
// authorization's access token; a 401 renews the token and repeats the request once; failures of
// the service (500, 502, 503, 504) and lost connections are retried a few times ("GoogleDriveRetries",
// default 2) before they are reported. Everything is reported on the main queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/NSError.h"

class CloudAuthorization;

// Failures the service answered: the HTTP status as code, its error message as description.
inline constexpr std::string_view GoogleDriveErrorDomain = "com.google.drive";

class GoogleDriveClient {
public:
    virtual ~GoogleDriveClient() = default;

    struct InsertHandlers {
        // (bytes read, data length)
        std::function<void(int64_t, int64_t)> progress;
        std::function<void(const std::optional<nlohmann::json>&, const std::optional<NSError>&)> completion;
    };
    struct FileMetadata {
        std::string title;
        std::string mimeType;
        std::optional<std::string> parentId;
    };
    virtual void insertFile(const FileMetadata& metadata, const std::filesystem::path& file, bool ocr, InsertHandlers handlers) = 0;
    // The ids of the folder's children matching `query`, all pages.
    virtual void listChildren(const std::string& folderId, const std::string& query, int maxResults,
                              std::function<void(const std::optional<std::vector<std::string>>&, const std::optional<NSError>&)> completion) = 0;
    // One lookup per id; `each` hears every lookup's outcome, `done` once after all of them (with
    // an error when a whole batch failed).
    virtual void getFiles(const std::vector<std::string>& ids,
                          std::function<void(const std::string& id, const std::optional<nlohmann::json>&, const std::optional<NSError>&)> each,
                          std::function<void(const std::optional<NSError>&)> done) = 0;
};

class GoogleDriveHTTPClient : public GoogleDriveClient {
public:
    static constexpr const char* kBaseURLKey = "GoogleDriveBaseURL";
    // Uploads go to their own address at the service; unset, to the base address.
    static constexpr const char* kUploadBaseURLKey = "GoogleDriveUploadBaseURL";
    static constexpr const char* kBatchSizeKey = "GoogleDriveBatchSize";
    static constexpr const char* kRetriesKey = "GoogleDriveRetries";
    static constexpr long kMaximumBatchSize = 100;
    // The most children a listing gathers over all its pages.
    static constexpr std::size_t kMaximumChildren = 20000;

    explicit GoogleDriveHTTPClient(std::shared_ptr<CloudAuthorization> authorization);

    void insertFile(const FileMetadata& metadata, const std::filesystem::path& file, bool ocr, InsertHandlers handlers) override;
    void listChildren(const std::string& folderId, const std::string& query, int maxResults,
                      std::function<void(const std::optional<std::vector<std::string>>&, const std::optional<NSError>&)> completion) override;
    void getFiles(const std::vector<std::string>& ids,
                  std::function<void(const std::string&, const std::optional<nlohmann::json>&, const std::optional<NSError>&)> each,
                  std::function<void(const std::optional<NSError>&)> done) override;

    // The batch size from the settings, within 1 to 100.
    static long batchSize();
    static NSError errorFromAnswer(long status, const std::string& body);

private:
    std::shared_ptr<CloudAuthorization> authorization_;
};
