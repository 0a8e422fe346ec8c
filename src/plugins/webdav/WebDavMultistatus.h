#pragma once
// A WebDAV multistatus answer (RFC 4918) read into items: each response's href reduced to a path,
// its properties, whether it is a collection, and the members found below it in the same answer.
//
// The answer comes from the network: it is read only when it is at most kMaximumBytes, with no DTD,
// no entity declarations and no network access; a document that has a DOCTYPE is refused whole.
// Items are kept flat (members by index), so that no answer can nest them deeper than one level
// of the program's stack.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct WebDavItem {
    // The href reduced to a path on the server, escapes kept as the server wrote them.
    std::string href;
    std::map<std::string, std::string> properties;
    bool isCollection = false;
    // Indexes into WebDavMultistatus::items, in the answer's order.
    std::vector<std::size_t> members;

    // The "displayname" property, or when it is absent or empty the last segment of the href, decoded.
    std::string displayName() const;
};

class WebDavMultistatus {
public:
    static constexpr std::size_t kMaximumBytes = 4 * 1024 * 1024;

    // The answer to a listing of `requestPath`; no value, with the reason in `reason`, when it is not
    // a multistatus document that can be read.
    static std::optional<WebDavMultistatus> parse(std::string_view xml, std::string_view requestPath,
                                                  std::string* reason = nullptr);

    // The statuses of a multistatus answer to a request on one resource (each response's own and
    // those of its propstats), in the answer's order, at least one; no value, with the reason in
    // `reason`, when it is not a multistatus document that can be read, a status is not an HTTP
    // status line, or the answer leaves a response or propstat without its status (or has none).
    static std::optional<std::vector<long>> statusesOf(std::string_view xml, std::string* reason = nullptr);

    const std::vector<WebDavItem>& items() const { return items_; }
    // Items whose parent collection is not in the answer, in the answer's order.
    const std::vector<std::size_t>& topLevel() const { return topLevel_; }
    // The first top-level item: the folder that was listed; null when the answer holds none.
    const WebDavItem* firstTopLevelItem() const { return topLevel_.empty() ? nullptr : &items_[topLevel_.front()]; }

private:
    std::vector<WebDavItem> items_;
    std::vector<std::size_t> topLevel_;
};
