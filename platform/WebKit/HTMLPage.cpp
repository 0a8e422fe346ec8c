/*
 * Turns the bytes of an HTML page into an HTMLPage. libxml2 parses them leniently into a tree, and
 * a reader walks that tree once, in document order, filling in the title, the blocks and the
 * links. Text from any node is flattened, with each whitespace run collapsed to one space. Every
 * href is resolved against the page's address, and fragment-only, script and scheme-less results
 * are dropped. The libxml2 document is freed before parse returns, and the page keeps only copied
 * strings and URLs.
 */
#include "WebKit/HTMLPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>

#include <cstring>
#include <memory>

namespace {

// Each run of the five HTML blank characters becomes one space, and leading and trailing runs
// vanish: "  a \n b " gives "a b".
std::string htmlPageCollapseBlanks(const std::string& text) {
    std::string out;
    bool blank = false;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

std::string htmlPageText(xmlNode* node) {
    // xmlNodeGetContent concatenates the text of all descendants, so nested markup gives its words
    // but not its tags.
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return {};
    std::string text = htmlPageCollapseBlanks(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

bool htmlPageNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

bool htmlPageIsHeading(const xmlNode* node) {
    return htmlPageNamed(node, "h1") || htmlPageNamed(node, "h2") || htmlPageNamed(node, "h3") ||
           htmlPageNamed(node, "h4");
}

std::optional<NSURL> htmlPageResolve(const std::string& href, const std::string& base) {
    // An empty href and an in-page fragment such as "#top" give no link.
    if (href.empty() || href[0] == '#') return std::nullopt;
    xmlChar* built = xmlBuildURI(BAD_CAST href.c_str(), BAD_CAST base.c_str());
    if (!built) return std::nullopt;
    auto url = NSURL::URLWithString(reinterpret_cast<const char*>(built));
    xmlFree(built);
    // Nothing of the page runs, so script links lead nowhere.
    if (!url || url->scheme() == "javascript" || url->scheme().empty()) return std::nullopt;
    return url;
}

class HTMLPageReader {
public:
    HTMLPageReader(HTMLPage& page, std::string base) : page_(page), base_(std::move(base)) {}

    void walk(xmlNode* node) {
        // Siblings are looped and children recursed. script, style and head are never descended
        // into, and title and a are taken whole, so their children are not walked.
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (htmlPageNamed(node, "script") || htmlPageNamed(node, "style") || htmlPageNamed(node, "head")) {
                if (htmlPageNamed(node, "head")) walkHead(node->children);
                continue;
            }
            if (htmlPageNamed(node, "title")) {
                takeTitle(node);
                continue;
            }
            if (htmlPageNamed(node, "a")) {
                takeLink(node);
                continue;
            }
            // A p, li or heading is taken as a block and still walked, so blocks and links nested
            // inside it are found too.
            if (htmlPageIsHeading(node) || htmlPageNamed(node, "p") || htmlPageNamed(node, "li")) takeBlock(node);
            walk(node->children);
        }
    }

private:
    void walkHead(xmlNode* node) {
        for (; node; node = node->next) {
            // Only the head's direct children are checked for a title.
            if (htmlPageNamed(node, "title")) takeTitle(node);
        }
    }

    void takeTitle(xmlNode* node) {
        // The first title with any text wins. An empty one leaves the field empty, so a later
        // title can still fill it.
        if (page_.title.empty()) page_.title = htmlPageText(node);
    }

    void takeLink(xmlNode* node) {
        // Links past kMaximumItems are dropped. Hrefs that fail to resolve are never stored, so
        // they do not use up the cap.
        if (page_.links.size() >= HTMLPage::kMaximumItems) return;
        xmlChar* href = xmlGetProp(node, BAD_CAST "href");
        if (!href) return;
        // Blanks in the href are collapsed as well, so line breaks inside an address in the source
        // become single spaces and outer blanks go.
        auto url = htmlPageResolve(htmlPageCollapseBlanks(reinterpret_cast<const char*>(href)), base_);
        xmlFree(href);
        if (!url) return;
        std::string text = htmlPageText(node);
        // A link with no text, such as an image link, is labelled with its full address so it
        // still has a title to tap.
        if (text.empty()) text = url->absoluteString();
        page_.links.push_back({std::move(text), *url});
    }

    void takeBlock(xmlNode* node) {
        if (page_.blocks.size() >= HTMLPage::kMaximumItems) return;
        // The block's own words; its links are listed as links.
        std::string text;
        // Only direct text children and elements other than a and script count. Element text is
        // padded with spaces, so "<p>x<em>y</em></p>" gives "x y".
        for (xmlNode* child = node->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE && child->content) text += reinterpret_cast<const char*>(child->content);
            else if (child->type == XML_ELEMENT_NODE && !htmlPageNamed(child, "a") && !htmlPageNamed(child, "script"))
                text += " " + htmlPageText(child) + " ";
        }
        text = htmlPageCollapseBlanks(text);
        if (!text.empty()) page_.blocks.push_back({std::move(text), htmlPageIsHeading(node)});
    }

    HTMLPage& page_;
    std::string base_;
};

}  // namespace

HTMLPage HTMLPage::parse(const NSData& bytes, const std::string& pageURL, const std::string& encoding) {
    HTMLPage page;
    if (bytes.empty()) return page;
    // RECOVER lets broken markup still yield a tree, NOERROR and NOWARNING keep libxml2 quiet, and
    // NONET stops it from reaching the network while parsing.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    auto read = [&](const char* charset) {
        return htmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                              pageURL.c_str(), charset, options);
    };
    xmlDoc* parsed = encoding.empty() ? nullptr : read(encoding.c_str());
    // A charset libxml2 does not know is a server's slip: the page still reads with the one it finds.
    if (!parsed) parsed = read(nullptr);
    // The unique_ptr frees the tree on every way out, including after the walk.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(parsed, xmlFreeDoc);
    if (!doc) return page;
    // pageURL is both the document URL given to libxml2 and the base that every link resolves
    // against.
    HTMLPageReader(page, pageURL).walk(xmlDocGetRootElement(doc.get()));
    return page;
}
