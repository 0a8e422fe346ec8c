#pragma once
// Answers of a file-sharing web server: a list of offered files under "/files", each file under
// "/files/NAME" with the type its extension names ("application/pdf"), and the pages of a document
// root for everything else.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HTTPServer/HTTPServer.h"

// Where the offered files come from. Each question is answered through its reply, now or later,
// from any thread.
class HTTPFileListSource {
public:
    virtual ~HTTPFileListSource() = default;
    virtual void fileNames(std::function<void(std::vector<std::string>)> reply) = 0;
    // The path of the file to send for a (decoded) name; no value for a name not offered.
    virtual void pathForFileName(const std::string& name, std::function<void(std::optional<std::string>)> reply) = 0;
};

// The pages of a folder, found once: a request names a key of this map, never a path. Links and
// anything that is not a regular file are left out.
class HTTPDocumentRoot {
public:
    HTTPDocumentRoot() = default;
    explicit HTTPDocumentRoot(const std::filesystem::path& folder, std::size_t maxFiles = 1000);
    // For a decoded request path ("/", "/css/site.css"); a path ending in "/" means its "index.html".
    std::optional<std::string> fileForPath(const std::string& decodedPath) const;
    std::size_t count() const { return files_.size(); }

private:
    std::map<std::string, std::string> files_;
};

class HTTPFileSharingHandler {
public:
    explicit HTTPFileSharingHandler(HTTPDocumentRoot root);
    void setSource(std::weak_ptr<HTTPFileListSource> source);
    void handle(const HTTPRequest& request, const std::shared_ptr<HTTPResponder>& responder);

    // "[{'name':'a.pdf', 'id':0},{...}]" with each "'" in a name written as "\'".
    static std::string fileListBody(const std::vector<std::string>& names);

private:
    void answerList(const std::shared_ptr<HTTPResponder>& responder);
    void answerFile(const std::string& rawName, const HTTPRequest& request,
                    const std::shared_ptr<HTTPResponder>& responder);
    std::shared_ptr<HTTPFileListSource> source();

    HTTPDocumentRoot root_;
    std::mutex mutex_;
    std::weak_ptr<HTTPFileListSource> source_;
};
