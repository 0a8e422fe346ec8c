/*
 * Builds the items of an export job and reads them back from a stored job under strict rules.
 * initWithJSON checks each field of an entry in turn, and the first field that breaks a rule names
 * the refusal. From the stored fields alone, fileToExport gives the file's place in the exports
 * folder, exportedFilename the name it is sent under, and toJSON writes the entry back. The
 * document, page and picture subclasses only fill in the title, the type, the UID and the payload.
 */
#include "export/Exportable.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "export/ExportJobReading.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/FVDocumentNameGenerator.h"
#include "store/FileHelpers.h"
#include "store/NSString+Helpers.h"
#include "UIKit/UIHandOffProgram.h"

namespace ExportJobReading {

// A missing key gives no string; for a value that is present, Value::stringValue decides.
std::optional<std::string> stringFrom(const Value* value) {
    if (!value) return std::nullopt;
    return value->stringValue();
}

namespace {

// Nothing but an optional sign, digits and at most one decimal point, with at least one digit.
bool isPlainDecimalNumber(const std::string& text) {
    // "1", "-0.5" and "1." pass; "", "+", ".", "1e0", " 1" and "1.2.3" fail, so strtod never reads
    // an exponent, a hexadecimal form, a space or "inf".
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c)) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

std::optional<int64_t> formatFromDouble(double number) {
    // The whole part counts; only 0 and 1 are formats, and nothing else is converted.
    if (!std::isfinite(number) || number <= -1.0 || number >= 2.0) return std::nullopt;
    // Anything between -1 and 1 truncates to 0: 0.7 gives 0, -0.5 gives 0, 1.9 gives 1, and 2.0 or
    // NaN give no format.
    return number >= 1.0 ? 1 : 0;
}

}  // namespace

std::optional<int64_t> formatFrom(const Value* value) {
    if (!value) return std::nullopt;
    switch (value->type()) {
        // The cases run from strictest to loosest: a bool maps directly, an integer must be
        // exactly 0 or 1, and a double or a numeric string truncates, so "1.5" gives 1 while "1e0"
        // is refused.
        case Value::Type::Bool: return value->asBool() ? 1 : 0;
        case Value::Type::Integer: {
            const int64_t number = value->asInteger();
            if (number == 0 || number == 1) return number;
            return std::nullopt;
        }
        case Value::Type::Double: return formatFromDouble(value->asDouble());
        case Value::Type::String: {
            const std::string& text = value->asString();
            if (!isPlainDecimalNumber(text)) return std::nullopt;
            return formatFromDouble(std::strtod(text.c_str(), nullptr));
        }
        default: return std::nullopt;
    }
}

}  // namespace ExportJobReading

std::string_view fileExtensionForExportFormat(ExportFormat format) {
    switch (format) {
        case ExportFormatPDF: return ".pdf";
        case ExportFormatJPEG: return ".jpg";
    }
    return "";
}

std::string_view mimeTypeForExportFormat(ExportFormat format) {
    switch (format) {
        case ExportFormatPDF: return "application/pdf";
        case ExportFormatJPEG: return "image/jpeg";
    }
    return "";
}

Exportable::Exportable(std::string title, std::string type, std::optional<std::string> UID)
    : type_(std::move(type)), UID_(UID ? std::move(*UID) : NSStringHelpers::UUIDString()), title_(std::move(title)) {}

std::shared_ptr<Exportable> Exportable::initWithTitleTypeUID(std::string title, std::string type, std::optional<std::string> UID) {
    return std::make_shared<Exportable>(std::move(title), std::move(type), std::move(UID));
}

std::shared_ptr<Exportable> Exportable::initWithJSON(const Value& entry, std::string* why) {
    auto refuse = [why](std::string reason) -> std::shared_ptr<Exportable> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    // Fields are checked in the order title, UID, type, format, resolution, so an entry lacking
    // both "UID" and "type" is refused for its "UID".
    if (!entry.isDictionary()) return refuse("an entry is not an object");
    auto title = ExportJobReading::stringFrom(entry.objectForKey("title"));
    if (!title) return refuse("an entry has no \"title\"");
    auto UID = ExportJobReading::stringFrom(entry.objectForKey("UID"));
    if (!UID) return refuse("an entry has no \"UID\"");
    auto type = ExportJobReading::stringFrom(entry.objectForKey("type"));
    if (!type) return refuse("an entry has no \"type\"");
    auto format = ExportJobReading::formatFrom(entry.objectForKey("format"));
    if (!format) return refuse("an entry's \"format\" is neither 0 nor 1");
    auto resolution = ExportJobReading::stringFrom(entry.objectForKey("resolution"));
    if (!resolution) return refuse("an entry has no \"resolution\"");
    // The UID and the resolution name a file; a damaged job must not reach out of the exports folder.
    if (!namesFileInExportsFolder(*UID, *resolution)) return refuse("an entry's \"UID\" or \"resolution\" cannot name a file");

    auto exportable = initWithTitleTypeUID(std::move(*title), std::move(*type), std::move(*UID));
    // The cast holds only 0 or 1, as formatFrom has already checked.
    exportable->setFormat(static_cast<ExportFormat>(*format));
    exportable->setResolution(std::move(*resolution));
    // If the key is present but its value gives no string, the entry is still accepted, with no
    // renamed path.
    if (const Value* renamed = entry.objectForKey("renamedFileToExport"))
        exportable->setRenamedFileToExport(ExportJobReading::stringFrom(renamed));
    return exportable;
}

bool Exportable::namesFileInExportsFolder(std::string_view UID, std::string_view resolution) {
    // The file name is UID + "-" + resolution + extension, so a part without "/" keeps it as one
    // name inside the folder: a UID of ".." gives "..-r.pdf", which is still a plain name.
    auto plain = [](std::string_view part) { return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos; };
    return plain(UID) && plain(resolution);
}

std::string Exportable::keywordStr() const {
    // The keywords come from a std::set, so they are sorted and unique: {"b","a"} gives "a,b", and
    // an empty set gives "".
    std::string joined;
    for (const auto& keyword : keywords()) {
        if (!joined.empty()) joined += ',';
        joined += keyword;
    }
    return joined;
}

std::filesystem::path Exportable::fileToExport() const {
    // A renamed path is used exactly as stored and is not checked against the exports folder.
    if (renamedFileToExport_) return *renamedFileToExport_;
    // No caller asks before the job has set a resolution; an empty path names no file at all.
    if (!resolution_ || !namesFileInExportsFolder(UID_, *resolution_)) return {};
    // For example, UID "u", resolution "r" and the JPEG format give "u-r.jpg" in the exports
    // directory.
    return FileHelpers::filepathForFileInExportsDirectory(UID_ + "-" + *resolution_ + fileExtension());
}

int64_t Exportable::sizeOfFileToExport() const {
    const auto path = fileToExport();
    std::error_code error;
    // An empty path from fileToExport fails here as well, so it reports a size of 0.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        std::cout << "Error while determining size of " << path.string() << ": " << error.message() << std::endl;
        return 0;
    }
    return static_cast<int64_t>(size);
}

// A name the user gave for the send takes precedence over the stored title.
std::string Exportable::exportedFilename() const { return filenameForTitle(sentTitle_.value_or(title_), fileExtension()); }

std::string Exportable::filenameForTitle(std::string_view title, std::string_view extension) {
    return UIHandOffProgram::fittedFileName(NSStringHelpers::stringBySanitizingFilename(title), extension);
}

Value::Dictionary Exportable::toJSON() const {
    // Neither the sent title nor the payload is written, so an entry read back carries neither.
    Value::Dictionary entry{
        {"title", Value(title_)},
        {"UID", Value(UID_)},
        {"type", Value(type_)},
        {"format", Value(static_cast<int64_t>(format_))},
    };
    if (resolution_) entry.emplace("resolution", Value(*resolution_));
    if (renamedFileToExport_) entry.emplace("renamedFileToExport", Value(*renamedFileToExport_));
    return entry;
}

namespace {

// An empty uid becomes no UID, so the constructor makes a fresh UUID rather than a file name such
// as "-r.pdf".
std::optional<std::string> exportableUidOf(const std::string& uid) {
    if (uid.empty()) return std::nullopt;
    return uid;
}

}  // namespace

// A null document gives an empty title, a fresh UUID, no payload and no keywords.
DocumentExportable::DocumentExportable(std::shared_ptr<Document> document)
    : Exportable(document ? document->name() : std::string(), "Document",
                 document ? exportableUidOf(document->uid()) : std::nullopt),
      document_(std::move(document)) {
    // The payload shares ownership of the same document that document() returns.
    setPayload(document_);
}

std::shared_ptr<DocumentExportable> DocumentExportable::initWithDocument(std::shared_ptr<Document> document) {
    return std::make_shared<DocumentExportable>(std::move(document));
}

std::set<std::string> DocumentExportable::keywords() const { return document_ ? document_->tagStrs() : std::set<std::string>(); }

DocumentPageExportable::DocumentPageExportable(std::shared_ptr<DocumentPage> page)
    : Exportable(page ? page->title() : std::string(), "DocumentPage", page ? exportableUidOf(page->uid()) : std::nullopt),
      page_(std::move(page)) {
    setPayload(page_);
}

std::shared_ptr<DocumentPageExportable> DocumentPageExportable::initWithPage(std::shared_ptr<DocumentPage> page) {
    return std::make_shared<DocumentPageExportable>(std::move(page));
}

ImageExportable::ImageExportable(UIImagePtr image)
    : Exportable(FVDocumentNameGenerator().generateNewNameNoDedup(), "UIImage", std::nullopt), image_(std::move(image)) {
    setPayload(image_);
}

std::shared_ptr<ImageExportable> ImageExportable::initWithImage(UIImagePtr image) {
    return std::make_shared<ImageExportable>(std::move(image));
}
