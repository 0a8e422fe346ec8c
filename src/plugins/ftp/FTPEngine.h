#pragma once
// The FTP connector (plug-in "FTP"): stores an export file into a directory of an FTP server and
// lists the server's directories for the folder picker. Address, login and password are the server
// base's; listings start at the top of the address ("/"), whatever root path is stored.

#include <memory>

#include "plugins/ftp/FTPClient.h"
#include "plugins/server/LoginPasswordHostEngine.h"

class FTPEngine : public LoginPasswordHostEngine, public FTPClientDelegate {
public:
    // Registers the connector class; the forms register with the form library's own function.
    static void registerEngine();

    ~FTPEngine() override;

    // Made on first use with the connector's host, login and password, then kept.
    std::shared_ptr<FTPClient> ftpClient();

    void send(const std::shared_ptr<ExportContainer>& container) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;

    void ftpClientDidListDirectory(FTPClient& client, const std::vector<FTPListingEntry>& entries,
                                   const std::string& directoryURL, const std::string& directoryPath) override;
    void ftpClientDidUploadFile(FTPClient& client) override;
    void ftpClientRequestFailed(FTPClient& client, bool listing, const NSError& error) override;

private:
    std::shared_ptr<FTPClient> ftpClient_;
};
