#pragma once
// A URL: a web address, or a file URL for a path. Components are kept as written (percent escapes and
// all); the accessors that the platform decodes (host, user, password, path) are decoded.

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class NSURL {
public:
    // No value unless the text is a well-formed URL reference (RFC 3986): no blanks or other
    // characters that need escaping, every "%" followed by two hexadecimal digits, a numeric port
    // up to 65535. A reference without a scheme ("docs/a.pdf") is accepted, as on the platform.
    static std::optional<NSURL> URLWithString(std::string_view text);
    // "file://" and the absolute path, escaped; a relative path is taken from the current folder.
    static NSURL fileURLWithPath(const std::filesystem::path& path);

    const std::string& absoluteString() const { return absoluteString_; }
    const std::string& scheme() const { return scheme_; }
    bool isFileURL() const;

    // Empty when the URL has no authority.
    std::string host() const;
    std::optional<int> port() const { return port_; }
    std::string user() const;
    std::string password() const;
    // Decoded, without a trailing "/" (except for the root), as the platform gives it. Should the
    // decoded bytes not be UTF-8 ("%e9"), the path is given as written rather than lost.
    std::string path() const;
    // As written, without "?" / "#"; no value when absent.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    std::string lastPathComponent() const;
    std::string pathExtension() const;
    // The path of a file URL.
    std::filesystem::path filePath() const { return path(); }
    // The component is escaped for a path; query and fragment stay where they are.
    NSURL URLByAppendingPathComponent(std::string_view component) const;

    // Values attached to this URL (and its copies, which stand for the same URL object) by code
    // that extends it, such as a parsed parameter dictionary. Not part of equality.
    std::any associatedObject(const std::string& key) const;
    void setAssociatedObject(const std::string& key, std::any value) const;

    bool operator==(const NSURL& other) const { return absoluteString_ == other.absoluteString_; }

private:
    NSURL() = default;
    void compose();

    struct Associations {
        std::mutex mutex;
        std::map<std::string, std::any> objects;
    };

    std::string absoluteString_;
    std::string scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> userInfo_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::shared_ptr<Associations> associations_ = std::make_shared<Associations>();
};
