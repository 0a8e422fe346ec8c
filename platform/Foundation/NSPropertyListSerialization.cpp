/*
 * Reads and writes XML property lists with libxml2. Reading parses the bytes into a document with
 * network access turned off, then walks the elements recursively into a Value. Any problem throws
 * a ReadFault carrying the node's line, which propertyListWithData turns into an NSError. Writing
 * walks a Value through a Writer that streams tab-indented XML into an in-memory buffer and throws
 * a WriteFault naming the path to the bad value. Both sides refuse nesting beyond kMaximumDepth,
 * and each entry point first runs initLibXml, which does its work once per process.
 */
#include "Foundation/NSPropertyListSerialization.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "Foundation/UTF8.h"

namespace {

void initLibXml() {
    static std::once_flag once;
    // call_once lets every entry point call this from any thread while the parser is set up only
    // once.
    std::call_once(once, [] { xmlInitParser(); });
}

struct ReadFault {
    std::string message;
    long line;
};

std::string_view name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

[[noreturn]] void fault(const xmlNode* node, std::string message) {
    throw ReadFault{std::move(message), node ? static_cast<long>(xmlGetLineNo(node)) : 0};
}

bool isBlank(std::string_view s) {
    // Only space, tab, line feed and carriage return count as blank; an empty view counts as
    // blank.
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Joins text and CDATA children and skips comments and processing instructions; an element or any
// other child node faults. The result is not trimmed, so a <string> keeps its surrounding
// whitespace.
std::string text(const xmlNode* element) {
    std::string out;
    for (const xmlNode* child = element->children; child; child = child->next) {
        switch (child->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (child->content) out += reinterpret_cast<const char*>(child->content);
                break;
            case XML_COMMENT_NODE:
            case XML_PI_NODE: break;
            case XML_ENTITY_REF_NODE: fault(child, "entity references are not supported");
            default: fault(child, "<" + std::string(name(element)) + "> holds an element");
        }
    }
    return out;
}

// For example, "  42\n" becomes "42", and text that is all blank becomes empty.
std::string trimmed(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t\n\r");
    if (begin == std::string::npos) return {};
    size_t end = s.find_last_not_of(" \t\n\r");
    return s.substr(begin, end - begin + 1);
}

// The element children of a container; stray text in between is an error.
std::vector<const xmlNode*> elementChildren(const xmlNode* container) {
    std::vector<const xmlNode*> children;
    // Blank text between elements is indentation and is skipped; comments and processing
    // instructions are skipped as well.
    for (const xmlNode* child = container->children; child; child = child->next) {
        switch (child->type) {
            case XML_ELEMENT_NODE: children.push_back(child); break;
            case XML_TEXT_NODE:
                if (child->content && !isBlank(reinterpret_cast<const char*>(child->content)))
                    fault(child, "text outside an element in <" + std::string(name(container)) + ">");
                break;
            case XML_COMMENT_NODE:
            case XML_PI_NODE: break;
            default: fault(child, "unexpected content in <" + std::string(name(container)) + ">");
        }
    }
    return children;
}

Value readInteger(const xmlNode* element) {
    std::string s = trimmed(text(element));
    // "-0x1F" gives negative, digits 1 and base 16, and strtoll parses the whole string, sign
    // included, to -31. "+7" is parsed by strtoull from index 1, giving 7.
    bool negative = !s.empty() && s[0] == '-';
    size_t digits = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    int base = s.compare(digits, 2, "0x") == 0 || s.compare(digits, 2, "0X") == 0 ? 16 : 10;
    // The first character after an optional sign must be a digit. This refuses "", "x1" and "+-5",
    // which strtoull would otherwise take past a second sign or leading space.
    if (s.size() <= digits || s[digits] < '0' || s[digits] > '9') fault(element, "bad <integer> \"" + s + "\"");
    char* end = nullptr;
    // errno is cleared so that ERANGE reflects only this conversion.
    errno = 0;
    if (negative) {
        long long n = std::strtoll(s.c_str(), &end, base);
        if (*end != '\0' || errno == ERANGE) fault(element, "bad <integer> \"" + s + "\"");
        return Value(static_cast<int64_t>(n));
    }
    // Unsigned numbers beyond the signed range are allowed in property lists; they become reals.
    unsigned long long u = std::strtoull(s.c_str() + digits, &end, base);
    // Trailing text faults: "0x" parses only the "0" and leaves end on "x". The end == start test
    // catches a conversion that consumed nothing.
    if (*end != '\0' || errno == ERANGE || end == s.c_str() + digits) fault(element, "bad <integer> \"" + s + "\"");
    return Value(static_cast<uint64_t>(u));
}

Value readReal(const xmlNode* element) {
    std::string s = trimmed(text(element));
    // Only these exact spellings are matched here; any other text goes to strtod.
    if (s == "nan") return Value(std::nan(""));
    if (s == "+infinity" || s == "inf" || s == "+inf") return Value(HUGE_VAL);
    if (s == "-infinity" || s == "-inf") return Value(-HUGE_VAL);
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // Empty text and anything strtod leaves unconsumed fault.
    if (s.empty() || *end != '\0') fault(element, "bad <real> \"" + s + "\"");
    return Value(d);
}

Value read(const xmlNode* element, int depth);

Value readDictionary(const xmlNode* element, int depth) {
    Value::Dictionary dictionary;
    auto children = elementChildren(element);
    // Children are taken in key/value pairs. An odd count ends with "<key> without a value", and
    // with insert_or_assign the later of two equal keys wins.
    for (size_t i = 0; i < children.size(); i += 2) {
        if (name(children[i]) != "key") fault(children[i], "<dict> holds <" + std::string(name(children[i])) + "> where a <key> belongs");
        if (i + 1 >= children.size()) fault(children[i], "<key> without a value");
        // Key text is not trimmed, so whitespace inside <key> is part of the key.
        std::string key = text(children[i]);
        dictionary.insert_or_assign(std::move(key), read(children[i + 1], depth + 1));
    }
    return Value(std::move(dictionary));
}

Value read(const xmlNode* element, int depth) {
    // The top value is depth 0 and each array or dict level adds one, so values nest at most
    // kMaximumDepth levels below the top.
    if (depth > NSPropertyListSerialization::kMaximumDepth) fault(element, "nested too deeply");
    std::string_view kind = name(element);
    if (kind == "dict") return readDictionary(element, depth);
    if (kind == "array") {
        Value::Array array;
        for (const xmlNode* child : elementChildren(element)) array.push_back(read(child, depth + 1));
        return Value(std::move(array));
    }
    if (kind == "string") return Value(text(element));
    if (kind == "integer") return readInteger(element);
    if (kind == "real") return readReal(element);
    if (kind == "true" || kind == "false") {
        // Comments inside <true/> or <false/> are allowed; an element or non-blank text makes it
        // fault.
        if (!elementChildren(element).empty()) fault(element, "<" + std::string(kind) + "> is not empty");
        return Value(kind == "true");
    }
    if (kind == "date") {
        std::string s = trimmed(text(element));
        auto date = NSDateHelpers::dateWithISO8601String(s);
        if (!date) fault(element, "bad <date> \"" + s + "\"");
        return Value(*date);
    }
    if (kind == "data") {
        auto data = dataWithBase64EncodedString(text(element));
        if (!data) fault(element, "bad base64 in <data>");
        return Value(std::move(*data));
    }
    if (kind == "key") fault(element, "<key> outside a <dict>");
    // fault never returns, so no value is needed after it.
    fault(element, "unknown element <" + std::string(kind) + ">");
}

// Every read failure becomes a corrupt-property-list error in the Cocoa domain, with the message
// appended.
NSError readError(const std::string& message) {
    return NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSPropertyListReadCorruptError,
                                         "The property list could not be read: " + message);
}

// --- writing ---------------------------------------------------------------------------------

struct WriteFault {
    std::string message;
};

// What XML 1.0 can carry: valid UTF-8 without control characters other than tab, line feed and
// carriage return, and without the non-characters U+FFFE and U+FFFF.
bool isWritable(std::string_view s) {
    if (!UTF8::isValid(s)) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF))
            return false;
    }
    return true;
}

class Writer {
public:
    // The text writer streams into buffer_, so the buffer must be made first.
    Writer() {
        buffer_ = xmlBufferCreate();
        writer_ = buffer_ ? xmlNewTextWriterMemory(buffer_, 0) : nullptr;
        if (!writer_) throw WriteFault{"out of memory"};
        xmlTextWriterSetIndent(writer_, 1);
        xmlTextWriterSetIndentString(writer_, BAD_CAST "\t");
    }
    // The writer is freed before the buffer it writes into.
    ~Writer() {
        if (writer_) xmlFreeTextWriter(writer_);
        if (buffer_) xmlBufferFree(buffer_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    std::string write(const Value& root) {
        check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
        check(xmlTextWriterStartElement(writer_, BAD_CAST "plist"));
        check(xmlTextWriterWriteAttribute(writer_, BAD_CAST "version", BAD_CAST "1.0"));
        value(root, "", 0);
        check(xmlTextWriterEndElement(writer_));
        check(xmlTextWriterEndDocument(writer_));
        xmlFreeTextWriter(writer_);  // flushes into the buffer
        writer_ = nullptr;
        // The length is taken from the buffer rather than from a terminating NUL.
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)), xmlBufferLength(buffer_));
    }

private:
    static void check(int result) {
        if (result < 0) throw WriteFault{"the XML writer failed"};
    }

    // The libxml writer escapes markup characters in the content.
    void element(const char* tag, const std::string& content) {
        check(xmlTextWriterWriteElement(writer_, BAD_CAST tag, BAD_CAST content.c_str()));
    }

    void emptyElement(const char* tag) {
        check(xmlTextWriterStartElement(writer_, BAD_CAST tag));
        check(xmlTextWriterEndElement(writer_));
    }

    void value(const Value& v, const std::string& path, int depth) {
        // The path names the spot in error messages, as in "items[2].name".
        if (depth > NSPropertyListSerialization::kMaximumDepth) throw WriteFault{"nested too deeply at " + where(path)};
        switch (v.type()) {
            case Value::Type::Null: throw WriteFault{"a property list cannot hold null (" + where(path) + ")"};
            case Value::Type::Bool: emptyElement(v.asBool() ? "true" : "false"); break;
            case Value::Type::Integer: element("integer", std::to_string(v.asInteger())); break;
            case Value::Type::Double: element("real", realText(v.asDouble())); break;
            case Value::Type::String:
                if (!isWritable(v.asString()))
                    throw WriteFault{"the string at " + where(path) + " holds characters XML cannot carry"};
                element("string", v.asString());
                break;
            case Value::Type::Data: element("data", base64EncodedString(v.asData())); break;
            case Value::Type::Date: element("date", NSDateHelpers::ISO8601String(v.asDate())); break;
            case Value::Type::Array: {
                check(xmlTextWriterStartElement(writer_, BAD_CAST "array"));
                size_t index = 0;
                for (const Value& child : v.asArray()) value(child, path + "[" + std::to_string(index++) + "]", depth + 1);
                check(xmlTextWriterEndElement(writer_));
                break;
            }
            case Value::Type::Dictionary: {
                check(xmlTextWriterStartElement(writer_, BAD_CAST "dict"));
                for (const auto& [key, child] : v.asDictionary()) {
                    // A top key "a" gives "a", a key "b" inside it gives "a.b", and an array under
                    // "a" gives "a[0]".
                    std::string childPath = path.empty() ? key : path + "." + key;
                    if (!isWritable(key)) throw WriteFault{"the key " + where(childPath) + " holds characters XML cannot carry"};
                    element("key", key);
                    value(child, childPath, depth + 1);
                }
                check(xmlTextWriterEndElement(writer_));
                break;
            }
        }
    }

    static std::string where(const std::string& path) { return path.empty() ? "the top" : "\"" + path + "\""; }

    // Tries precisions 1 to 17 until the text reads back to the same double: 0.1 stops at 1 as
    // "0.1", while 1.0/3 needs 16 digits; at 17 every finite double reads back exactly.
    static std::string realText(double d) {
        if (std::isnan(d)) return "nan";
        if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
        char buffer[40];
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
            if (std::strtod(buffer, nullptr) == d) break;
        }
        return buffer;
    }

    xmlBufferPtr buffer_ = nullptr;
    xmlTextWriterPtr writer_ = nullptr;
};

}  // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData(std::string_view data, NSError* error) {
    initLibXml();
    // A binary signature is refused before any XML parsing.
    if (data.substr(0, 6) == "bplist") {
        if (error) *error = readError("binary property lists are not supported");
        return std::nullopt;
    }
    // The limit is INT_MAX because xmlCtxtReadMemory takes the length as an int.
    if (data.size() > static_cast<size_t>(INT_MAX)) {
        if (error) *error = readError("the data is too large");
        return std::nullopt;
    }
    // A separate context is kept so that its lastError can be read after a failed parse.
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context) {
        if (error) *error = readError("out of memory");
        return std::nullopt;
    }
    // No network, no entity substitution: a property list never needs either.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlCtxtReadMemory(context.get(), data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    // Since the parse suppresses libxml's own error and warning output, the message comes from the
    // context's lastError, prefixed with its line when that is known.
    if (!document) {
        const xmlError* e = &context->lastError;
        std::string message = e->message ? trimmed(e->message) : std::string("not well-formed XML");
        if (e->line > 0) message = "line " + std::to_string(e->line) + ": " + message;
        if (error) *error = readError(message);
        return std::nullopt;
    }
    try {
        const xmlNode* root = xmlDocGetRootElement(document.get());
        // A document without a root element reaches fault with a null node, so the message carries
        // no line.
        if (!root || name(root) != "plist") fault(root, "the top element is not <plist>");
        auto children = elementChildren(root);
        // Elements other than the single value inside <plist> are refused, and so is an empty
        // <plist>.
        if (children.size() != 1) fault(root, "<plist> must hold exactly one value");
        return read(children.front(), 0);
    } catch (const ReadFault& f) {
        if (error) *error = readError(f.line > 0 ? "line " + std::to_string(f.line) + ": " + f.message : f.message);
        return std::nullopt;
    }
}

std::optional<Value> NSPropertyListSerialization::propertyListWithContentsOfFile(const std::filesystem::path& path,
                                                                                 NSError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) {
            std::error_code ec;
            // A file that exists but cannot be opened gets the unknown-read code; a missing one
            // gets the no-such-file code.
            long code = std::filesystem::exists(path, ec) ? NSFileReadUnknownError : NSFileReadNoSuchFileError;
            *error = NSError(std::string(NSCocoaErrorDomain), code,
                             {{std::string(NSLocalizedDescriptionKey), Value("The file \u201C" + path.filename().string() + "\u201D couldn\u2019t be opened.")},
                              {std::string(NSFilePathErrorKey), Value(path.string())}});
        }
        return std::nullopt;
    }
    std::ostringstream contents;
    // The whole file is read into memory before parsing.
    contents << in.rdbuf();
    return propertyListWithData(contents.str(), error);
}

std::optional<std::string> NSPropertyListSerialization::dataWithPropertyList(const Value& value, NSError* error) {
    initLibXml();
    try {
        // The Writer is a temporary, so its destructor frees the libxml objects whether write
        // returns or throws.
        return Writer().write(value);
    } catch (const WriteFault& f) {
        if (error)
            *error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSPropertyListWriteInvalidError,
                                                   "The property list could not be written: " + f.message);
        return std::nullopt;
    }
}
