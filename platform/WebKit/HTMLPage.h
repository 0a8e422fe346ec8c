#pragma once
// What the web view shows of a page: its title, its text blocks (headings and paragraphs) and its
// links, read with libxml2's forgiving HTML parser. Nothing of the page runs: scripts and styles
// are skipped.

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSURL.h"

struct HTMLPage {
    struct Link {
        std::string text;
        // Resolved against the page's address.
        NSURL url;
    };
    struct Block {
        std::string text;
        bool heading = false;
    };

    std::string title;
    std::vector<Block> blocks;
    std::vector<Link> links;

    // At most this many blocks and links are kept of a page.
    static constexpr std::size_t kMaximumItems = 500;

    // `encoding` is the answer's charset when it named one; libxml2 finds it otherwise.
    static HTMLPage parse(const NSData& bytes, const std::string& pageURL, const std::string& encoding = "");
};
