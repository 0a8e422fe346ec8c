/*
 * Reads WebDAV multistatus answers with libxml2 into items for listings and into status codes for
 * upload answers. Both paths go through one reader that bounds the size, stops the parser from SAX
 * hooks on any DTD or entity declaration, and requires a DAV: multistatus root. parse makes an
 * item of each response with an href, takes properties from propstats whose status is 200, then
 * makes each item a member of the collection item whose path is its parent, leaving the rest
 * top-level. statusesOf collects every status line and fails when any response or propstat gives
 * none.
 */
#include "plugins/webdav/WebDavMultistatus.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "plugins/server/ServerAddress.h"

namespace {

constexpr const char* kDAVNamespace = "DAV:";

// Set by the SAX hooks below when the document declares a DTD or an entity; read after the parse.
// The parse runs on one thread from start to end, so the flag of that thread is the parse's own.
thread_local bool webDavDocumentRefused = false;

// Stopping ends xmlCtxtReadMemory early; the flag lets the caller tell a refused document from one
// that is only malformed.
void webDavStop(void* context) {
    webDavDocumentRefused = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void webDavRefuseSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { webDavStop(context); }

void webDavRefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { webDavStop(context); }

// Any entity lookup stops the parse and finds nothing.
xmlEntityPtr webDavNoEntity(void* context, const xmlChar*) {
    webDavStop(context);
    return nullptr;
}

bool isDAVElement(const xmlNode* node, const char* name) {
    // Matches by namespace URI, not prefix: <D:href> and <d:href> both match when their prefix is
    // bound to "DAV:", while an href in no namespace does not.
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrcmp(node->ns->href, reinterpret_cast<const xmlChar*>(kDAVNamespace)) == 0 &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::string webDavText(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    // Takes the text of the node and all its descendants, then trims blanks, tabs and line breaks
    // at both ends: "  /dav/a/ \n" gives "/dav/a/".
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text made only of blanks gives an empty string.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void readWebDavPropstat(const xmlNode* propstat, WebDavItem& item) {
    for (const xmlNode* child = propstat->children; child; child = child->next)
        if (isDAVElement(child, "status")) {
            // Properties the server could not give ("HTTP/1.1 404 Not Found") are not the item's.
            const std::string status = webDavText(child);
            // A propstat whose status lacks " 200" is skipped whole: "HTTP/1.1 200 OK" passes,
            // "HTTP/1.1 404 Not Found" does not; a propstat with no status is read.
            if (status.find(" 200") == std::string::npos) return;
        }
    for (const xmlNode* child = propstat->children; child; child = child->next) {
        if (!isDAVElement(child, "prop")) continue;
        for (const xmlNode* property = child->children; property; property = property->next) {
            // Only properties in the DAV: namespace are kept.
            if (property->type != XML_ELEMENT_NODE || !property->ns || !property->ns->href ||
                xmlStrcmp(property->ns->href, reinterpret_cast<const xmlChar*>(kDAVNamespace)) != 0)
                continue;
            const std::string name = reinterpret_cast<const char*>(property->name);
            // resourcetype is not stored as text; a DAV: collection child marks the item as a
            // folder.
            if (name == "resourcetype") {
                for (const xmlNode* type = property->children; type; type = type->next)
                    if (isDAVElement(type, "collection")) item.isCollection = true;
                continue;
            }
            // Keyed by local name, so the same property in a later propstat replaces the earlier
            // text.
            item.properties[name] = webDavText(property);
        }
    }
}

using WebDavDocument = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

// The answer read as a DAV: multistatus document under the bounds above; null, with the reason,
// when it is not one.
WebDavDocument readWebDavMultistatusDocument(std::string_view xml, std::string* reason) {
    // Each refusal gives a null document, and sets the reason only when the caller passed a place
    // for it.
    auto fail = [reason](const char* why) {
        if (reason) *reason = why;
        return WebDavDocument(nullptr, xmlFreeDoc);
    };
    // Size is checked before anything is parsed, so an oversized answer never reaches libxml2.
    if (xml.size() > WebDavMultistatus::kMaximumBytes) return fail("the answer is too large");
    if (xml.empty()) return fail("the answer is empty");

    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context) return fail("no parser");
    // The hooks go on the context's own SAX handler before reading, so they are in place for the
    // whole parse.
    context->sax->internalSubset = webDavRefuseSubset;
    context->sax->externalSubset = webDavRefuseSubset;
    context->sax->entityDecl = webDavRefuseEntity;
    context->sax->getEntity = webDavNoEntity;
    // Reset before each parse, since the flag keeps its value from this thread's previous parse.
    webDavDocumentRefused = false;
    // XML_PARSE_NONET forbids network fetches, NOERROR and NOWARNING keep libxml2 from printing,
    // and NOCDATA turns CDATA sections into plain text.
    WebDavDocument document(xmlCtxtReadMemory(context.get(), xml.data(), static_cast<int>(xml.size()), "multistatus.xml", nullptr,
                                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA),
                            xmlFreeDoc);
    // Refusal is checked first, before the document and well-formedness checks.
    if (webDavDocumentRefused) return fail("the answer declares a DTD or entities");
    // A document is accepted only when the context also reports it well-formed.
    if (!document || !context->wellFormed) return fail("the answer is not well-formed XML");
    if (!isDAVElement(xmlDocGetRootElement(document.get()), "multistatus")) return fail("the answer is not a multistatus document");
    return document;
}

// The code of a status line ("HTTP/1.1 507 Insufficient Storage"); none when the text is no status line.
std::optional<long> webDavStatusCode(const std::string& line) {
    // Needs "HTTP/" at the start, then a blank, then exactly three digits followed by a blank or
    // the end: "HTTP/1.1 507 Insufficient Storage" gives 507, while "HTTP/1.1 2000" and "HTTP/1.1
    // 20" give none.
    if (line.rfind("HTTP/", 0) != 0) return std::nullopt;
    const auto space = line.find_first_of(" \t");
    if (space == std::string::npos) return std::nullopt;
    const auto start = line.find_first_not_of(" \t", space);
    if (start == std::string::npos || line.size() < start + 3) return std::nullopt;
    long code = 0;
    for (std::size_t i = start; i < start + 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > start + 3 && line[start + 3] != ' ' && line[start + 3] != '\t') return std::nullopt;
    return code;
}

}  // namespace

std::string WebDavItem::displayName() const {
    // A missing or empty displayname falls back to the last segment of the href.
    if (auto found = properties.find("displayname"); found != properties.end() && !found->second.empty()) return found->second;
    return ServerAddress::lastSegment(href);
}

std::optional<WebDavMultistatus> WebDavMultistatus::parse(std::string_view xml, std::string_view requestPath, std::string* reason) {
    WebDavDocument document = readWebDavMultistatusDocument(xml, reason);
    if (!document) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(document.get());

    WebDavMultistatus answer;
    // byPath maps each comparable path to its item's index; emplace keeps the first item when two
    // responses share a path.
    std::map<std::string, std::size_t> byPath;
    std::vector<std::string> paths;
    for (const xmlNode* response = root->children; response; response = response->next) {
        if (!isDAVElement(response, "response")) continue;
        WebDavItem item;
        for (const xmlNode* child = response->children; child; child = child->next) {
            // Only the first DAV: href of a response counts, resolved against the requested path.
            if (isDAVElement(child, "href") && item.href.empty())
                item.href = ServerAddress::pathOfReference(webDavText(child), requestPath);
            else if (isDAVElement(child, "propstat"))
                readWebDavPropstat(child, item);
        }
        // A response with no href, or whose href resolves to an empty path, makes no item.
        if (item.href.empty()) continue;
        const std::string path = ServerAddress::comparablePath(item.href);
        byPath.emplace(path, answer.items_.size());
        paths.push_back(path);
        answer.items_.push_back(std::move(item));
    }
    for (std::size_t index = 0; index < answer.items_.size(); ++index) {
        const std::string& path = paths[index];
        const auto slash = path.rfind('/');
        // The parent is the path cut at its last slash. With comparable paths "/dav" and "/dav/a",
        // "/dav/a" looks up "/dav" and becomes its member, while "/dav" looks up "" and, finding
        // nothing, is top-level.
        const auto parent = path.empty() || slash == std::string::npos ? byPath.end() : byPath.find(path.substr(0, slash));
        // An item whose parent is missing or is not a collection stays top-level.
        if (parent != byPath.end() && parent->second != index && answer.items_[parent->second].isCollection)
            answer.items_[parent->second].members.push_back(index);
        else
            answer.topLevel_.push_back(index);
    }
    return answer;
}

std::optional<std::vector<long>> WebDavMultistatus::statusesOf(std::string_view xml, std::string* reason) {
    WebDavDocument document = readWebDavMultistatusDocument(xml, reason);
    if (!document) return std::nullopt;
    // A status stands for the resource of its response, or (within a propstat) for some of that
    // resource's properties: either says whether what was asked was done. An answer that says
    // nothing of the kind (no response, a response without a status, a propstat without its
    // status) proves nothing, and is no more read than a malformed one.
    auto nothingSaid = [reason](const char* why) -> std::optional<std::vector<long>> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    std::vector<const xmlNode*> lines;
    for (const xmlNode* response = xmlDocGetRootElement(document.get())->children; response; response = response->next) {
        if (!isDAVElement(response, "response")) continue;
        // Marks where this response's statuses start, so the check below can tell whether it gave
        // any.
        const std::size_t before = lines.size();
        for (const xmlNode* child = response->children; child; child = child->next) {
            // The response's own status, which stands for the whole resource.
            if (isDAVElement(child, "status")) lines.push_back(child);
            if (!isDAVElement(child, "propstat")) continue;
            const std::size_t outside = lines.size();
            for (const xmlNode* inner = child->children; inner; inner = inner->next)
                if (isDAVElement(inner, "status")) lines.push_back(inner);
            // A propstat without a status fails the whole answer at once.
            if (lines.size() == outside) return nothingSaid("a propstat of the answer has no status");
        }
        // A response with neither its own status nor a propstat status fails the whole answer.
        if (lines.size() == before) return nothingSaid("a response of the answer has no status");
    }
    // An answer with no response at all also counts as saying nothing.
    if (lines.empty()) return nothingSaid("the answer holds no status");
    std::vector<long> statuses;
    // Codes keep document order: for each response, its own status and those of its propstats as
    // they appear. A single line that is not a status line fails the whole answer.
    for (const xmlNode* line : lines) {
        const auto code = webDavStatusCode(webDavText(line));
        if (!code) {
            if (reason) *reason = "a status of the answer is not an HTTP status line";
            return std::nullopt;
        }
        statuses.push_back(*code);
    }
    return statuses;
}
