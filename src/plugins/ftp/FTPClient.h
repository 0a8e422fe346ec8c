#pragma once
// The FTP client of the connector: lists a directory (LIST) and stores a file (STOR, streamed from
// the disk) on a server named by an address, a login and a password. Transfers run on the network
// client; reports reach the delegate on the main thread.
//
// The login and password go to the server at login only, never inside a URL, so that no error
// text or log line can carry them. FTP itself sends them in the clear, as it sends everything.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Network/URLClient.h"
#include "plugins/ftp/FTPListing.h"

// The domain of the client's errors: a server's reply code (RFC 959) with its meaning, or 502 with
// the reason the client refused the request under kFTPErrorReasonKey.
inline constexpr std::string_view FTPErrorDomain = "FTP";
inline constexpr std::string_view kFTPErrorReasonKey = "reason";

class FTPClient;

class FTPClientDelegate {
public:
    virtual ~FTPClientDelegate() = default;
    // The entries of the directory at `directoryURL` (a URL text), whose path on the server is `directoryPath`.
    virtual void ftpClientDidListDirectory(FTPClient& client, const std::vector<FTPListingEntry>& entries,
                                           const std::string& directoryURL, const std::string& directoryPath) = 0;
    virtual void ftpClientDidUploadFile(FTPClient& client) = 0;
    // `listing` tells which request failed.
    virtual void ftpClientRequestFailed(FTPClient& client, bool listing, const NSError& error) = 0;
};

class FTPClient {
public:
    // An upload has no time limit of its own beyond this: the network client's idle time-out ends
    // one whose server falls silent.
    static constexpr double kUploadTimeoutInterval = 24 * 60 * 60;
    static constexpr std::size_t kMaximumListingBytes = 4 * 1024 * 1024;

    // "ftp://" is put before an address that names no scheme.
    FTPClient(std::string address, std::string login, std::string password);
    ~FTPClient();
    FTPClient(const FTPClient&) = delete;
    FTPClient& operator=(const FTPClient&) = delete;

    const std::string& address() const { return address_; }
    void setDelegate(std::weak_ptr<FTPClientDelegate> delegate) { delegate_ = std::move(delegate); }

    // The URL text of the directory at `path`, ending in "/".
    std::string directoryURLString(const std::string& path) const;
    // The path on the server of the directory at `path` (below the address unless it starts with
    // the address's own path), not escaped, without a trailing "/" ("" for the top).
    std::string directoryPath(const std::string& path) const;

    void listDirectory(const std::string& path);
    void uploadFile(const std::filesystem::path& file, const std::string& filename, const std::string& path);

    // The meaning of a reply code (RFC 959); "Undefined error has occurred" for a code without one.
    static std::string textForReplyCode(long code);
    static NSError errorForReplyCode(long code);
    // The 502 error of a request the client refuses to make.
    static NSError refusal(const std::string& reason);

private:
    void fail(bool listing, const NSError& error);
    std::optional<URLCredential> credential() const;

    std::string address_;
    std::string login_;
    std::string password_;
    std::unique_ptr<URLClient> urlClient_;
    std::weak_ptr<FTPClientDelegate> delegate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
