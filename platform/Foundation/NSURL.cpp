/*
 * Parses URL references into separate components and rebuilds the text from those components.
 * URLWithString peels the text from the right: fragment first, then query, scheme, authority (user
 * info, host, port), and what is left is the path. Each part is checked for allowed characters and
 * whole escapes, and the text is kept exactly as given. Builders that change a component call
 * compose() to regenerate absoluteString_, which is the only thing equality compares. Copies share
 * one associations table through a shared pointer.
 */
#include "Foundation/NSURL.h"

#include <bitset>
#include <cctype>

#include "Foundation/NSString+PercentEncoding.h"

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Letters, digits and the characters RFC 3986 gives a meaning or leaves free, except "[" and "]",
// which belong to a host alone.
bool isURLCharacter(char c) {
    static const std::bitset<128> allowed = [] {
        std::bitset<128> set;
        for (const char* p = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#@!$&'()*+,;=%"; *p; ++p)
            set.set(static_cast<unsigned char>(*p));
        return set;
    }();
    auto byte = static_cast<unsigned char>(c);
    return byte < 128 && allowed.test(byte);
}

// Every character allowed, every "%" a whole escape.
bool isWellFormedPart(std::string_view part) {
    for (size_t i = 0; i < part.size(); ++i) {
        if (!isURLCharacter(part[i])) return false;
        // A "%" must be followed by two hex digits inside the part: "a%2" fails because i+2 equals
        // the size.
        if (part[i] == '%' && (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2]))) return false;
    }
    return true;
}

bool isSchemeText(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::string decodedOrAsWritten(const std::string& s) {
    return NSStringPercentEncoding::stringByRemovingPercentEncoding(s).value_or(s);
}

}  // namespace

std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    NSURL url;
    url.absoluteString_ = std::string(text);
    std::string_view rest = text;

    // The split is at the first "#", so a "?" after it belongs to the fragment. A second "#" is
    // refused.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        if (url.fragment_->find('#') != std::string::npos) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // A colon counts as ending a scheme only when no "/" comes before it: in "docs/a:b" the colon
    // is part of the path.
    if (size_t colon = rest.find(':'); colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
        if (!isSchemeText(rest.substr(0, colon))) return std::nullopt;
        url.scheme_ = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority_ = true;
        rest = rest.substr(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last "@" splits user info from host, so an "@" inside the user info stays there.
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo_ = std::string(authority.substr(0, at));
            if (!isWellFormedPart(*url.userInfo_)) return std::nullopt;
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        if (!authority.empty() && authority[0] == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // Only hex digits, ":" and "." may sit between the brackets. The stored host keeps its
            // brackets, and host() strips them.
            std::string_view literal = authority.substr(1, close - 1);
            for (char c : literal)
                if (!isHex(c) && c != ':' && c != '.') return std::nullopt;
            url.host_ = std::string(authority.substr(0, close + 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            // The last colon separates the port: "example.com:8080" gives host "example.com" and
            // port 8080. A trailing colon gives an empty port text and no port.
            size_t colon = authority.rfind(':');
            url.host_ = std::string(authority.substr(0, colon));
            if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
            if (!isWellFormedPart(url.host_) || url.host_.find_first_of(":/?#@") != std::string::npos) return std::nullopt;
        }
        if (!portText.empty()) {
            // At most five digits means the value stays below 100000, so it cannot overflow before
            // the 65535 check.
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.port_ = port;
        }
    }
    url.path_ = std::string(rest);
    // A "?" or "#" cannot be here after the splits above, so this test only fails on characters
    // that isWellFormedPart rejects.
    if (!isWellFormedPart(url.path_) || url.path_.find_first_of("?#") != std::string::npos) return std::nullopt;
    if (url.query_ && !isWellFormedPart(*url.query_)) return std::nullopt;
    if (url.fragment_ && !isWellFormedPart(*url.fragment_)) return std::nullopt;
    return url;
}

NSURL NSURL::fileURLWithPath(const std::filesystem::path& path) {
    NSURL url;
    url.scheme_ = "file";
    url.hasAuthority_ = true;
    std::string absolute = std::filesystem::absolute(path).string();
    url.path_ = NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(absolute, NSURLCharacterSet::URLPathAllowed);
    url.compose();
    return url;
}

// Rebuilds the text from the components in the order they were parsed: scheme, "//" and authority,
// path, "?" query, "#" fragment.
void NSURL::compose() {
    std::string s;
    if (!scheme_.empty()) s += scheme_ + ":";
    if (hasAuthority_) {
        s += "//";
        if (userInfo_) s += *userInfo_ + "@";
        s += host_;
        if (port_) s += ":" + std::to_string(*port_);
    }
    s += path_;
    if (query_) s += "?" + *query_;
    if (fragment_) s += "#" + *fragment_;
    absoluteString_ = std::move(s);
}

bool NSURL::isFileURL() const {
    if (scheme_.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(scheme_[i])) != "file"[i]) return false;
    return true;
}

std::string NSURL::host() const {
    // An IPv6 literal is returned without its brackets and is not decoded.
    if (host_.size() >= 2 && host_.front() == '[') return host_.substr(1, host_.size() - 2);
    return decodedOrAsWritten(host_);
}

std::string NSURL::user() const {
    if (!userInfo_) return {};
    return decodedOrAsWritten(userInfo_->substr(0, userInfo_->find(':')));
}

std::string NSURL::password() const {
    if (!userInfo_) return {};
    size_t colon = userInfo_->find(':');
    return colon == std::string::npos ? std::string() : decodedOrAsWritten(userInfo_->substr(colon + 1));
}

std::string NSURL::path() const {
    std::string p = decodedOrAsWritten(path_);
    // "/a/b/" gives "/a/b", while "/" stays "/".
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string NSURL::lastPathComponent() const {
    std::string p = path();
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent();
    size_t dot = last.rfind('.');
    // A leading dot or a trailing dot means no extension: ".profile" and "a." give "", and
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

NSURL NSURL::URLByAppendingPathComponent(std::string_view component) const {
    NSURL url = *this;
    // A fresh table, so the new URL does not share associated objects with the one it came from,
    // while a plain copy still does.
    url.associations_ = std::make_shared<Associations>();
    if (url.path_.empty() || url.path_.back() != '/') url.path_ += '/';
    url.path_ += NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(component, NSURLCharacterSet::URLPathAllowed);
    url.compose();
    return url;
}

std::any NSURL::associatedObject(const std::string& key) const {
    std::lock_guard lock(associations_->mutex);
    auto it = associations_->objects.find(key);
    return it == associations_->objects.end() ? std::any() : it->second;
}

void NSURL::setAssociatedObject(const std::string& key, std::any value) const {
    std::lock_guard lock(associations_->mutex);
    // Storing an empty std::any removes the key instead of storing an empty value.
    if (value.has_value()) associations_->objects.insert_or_assign(key, std::move(value));
    else associations_->objects.erase(key);
}
