#include "export/HaruPDFGenerator.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <hpdf.h>

#include "Logging/Logging.h"
#include "imaging/UIImage+FV.h"
#include "imaging/UIImage+WBImage.h"
#include "store/FVEnvironment.h"
#include "store/NSString+Helpers.h"

namespace {

constexpr const char* kHaruCreator = "Folivo Scan";
// A stored page file is a JPEG of at most the platform's 100 megapixels; anything far larger is not
// one of ours and is not read into memory.
constexpr std::uintmax_t kHaruMaximumPageFileBytes = 256u * 1024 * 1024;

// What libharu's error handler saw first. The handler only records it: the library goes on using
// the document after its handler returns (so freeing it there would be used afterwards), and no
// exception or long jump may cross the library's C frames. The writer looks after every call.
struct HaruErrorRecord {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
};

void haruRecordError(HPDF_STATUS error, HPDF_STATUS detail, void* userData) {
    auto* record = static_cast<HaruErrorRecord*>(userData);
    if (record->error != HPDF_OK) return;
    record->error = error;
    record->detail = detail;
}

struct HaruFailure {
    HPDF_STATUS code = HPDF_OK;
    std::string reason;
};

std::string haruErrorText(HPDF_STATUS error, HPDF_STATUS detail) {
    char text[64];
    std::snprintf(text, sizeof text, "library error 0x%04X, detail %u", static_cast<unsigned>(error),
                  static_cast<unsigned>(detail));
    return text;
}

bool haruIsASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// UTF-16BE with a byte-order mark: the PDF text string that holds every character. Ill-formed
// UTF-8 sequences become U+FFFD.
std::vector<HPDF_BYTE> haruUTF16BigEndianText(std::string_view text) {
    std::vector<HPDF_BYTE> out = {0xFE, 0xFF};
    auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<HPDF_BYTE>(u >> 8));
        out.push_back(static_cast<HPDF_BYTE>(u & 0xFF));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        std::uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool wellFormed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) wellFormed = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (wellFormed && (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) wellFormed = false;
        if (!wellFormed) {
            unit(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += length;
    }
    return out;
}

bool haruEndsWithEndOfImage(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 2) return false;
    in.seekg(-2, std::ios::end);
    std::array<unsigned char, 2> tail{};
    in.read(reinterpret_cast<char*>(tail.data()), 2);
    return in && tail[0] == 0xFF && tail[1] == 0xD9;
}

// A page file is read into the document only when it is a whole regular JPEG file of a sane size.
std::optional<HaruFailure> haruCheckPageFile(const std::filesystem::path& file) {
    if (file.empty()) return HaruFailure{HPDF_FILE_OPEN_ERROR, "a page has no image file"};
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (ec || !std::filesystem::exists(status)) return HaruFailure{HPDF_FILE_OPEN_ERROR, "no page file " + file.string()};
    if (!std::filesystem::is_regular_file(status)) {
        return HaruFailure{HPDF_FILE_OPEN_ERROR, "page file " + file.string() + " is not a regular file"};
    }
    const auto bytes = std::filesystem::file_size(file, ec);
    if (ec || bytes > kHaruMaximumPageFileBytes) {
        return HaruFailure{HPDF_INVALID_JPEG_DATA, "page file " + file.string() + " is too large"};
    }
    const auto header = UIImageReadFileHeaderAtPath(file);
    if (!header || header->type != UIImageFileType::JPEG) {
        return HaruFailure{HPDF_UNSUPPORTED_JPEG_FORMAT, "page file " + file.string() + " is not a JPEG file"};
    }
    const std::uint64_t width = header->pixelWidth;
    const std::uint64_t height = header->pixelHeight;
    if (width == 0 || height == 0 || width > kCGImageMaxSide || height > kCGImageMaxSide ||
        width * height > kCGImageMaxPixelCount) {
        return HaruFailure{HPDF_INVALID_JPEG_DATA, "page file " + file.string() + " has an unusable size"};
    }
    // At "PDFSizeActual" the bytes go in undecoded, so a file cut short would be a broken page in
    // the PDF: a whole JPEG ends with its end-of-image marker.
    if (!haruEndsWithEndOfImage(file)) {
        return HaruFailure{HPDF_INVALID_JPEG_DATA, "page file " + file.string() + " is cut short"};
    }
    return std::nullopt;
}

// One PDF document from HPDF_New to HPDF_Free. Every step answers whether the document is still
// sound; after the first failure nothing more is done with it but freeing it, once.
class HaruPDFWriter {
public:
    HaruPDFWriter() : doc_(HPDF_New(haruRecordError, &errors_)) {
        if (!doc_) failure_ = HaruFailure{errors_.error != HPDF_OK ? errors_.error : HPDF_FAILD_TO_ALLOC_MEM,
                                          "the library could not make a document"};
    }
    ~HaruPDFWriter() {
        if (doc_) HPDF_Free(doc_);
    }
    HaruPDFWriter(const HaruPDFWriter&) = delete;
    HaruPDFWriter& operator=(const HaruPDFWriter&) = delete;

    const std::optional<HaruFailure>& failure() const { return failure_; }

    bool begin(const std::string& title, const std::string& keywords) {
        if (failure_) return false;
        HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
        if (!sound("setting compression")) return false;
        if (!setInfoText(HPDF_INFO_TITLE, "Title", title)) return false;
        HPDF_SetInfoAttr(doc_, HPDF_INFO_CREATOR, kHaruCreator);
        if (!sound("setting the creator")) return false;
        if (!keywords.empty() && !setInfoText(HPDF_INFO_KEYWORDS, "Keywords", keywords)) return false;
        return true;
    }

    bool addStoredPage(const PdfSnapshotPage& page, std::string_view pdfSize) {
        if (failure_) return false;
        if (auto refusal = haruCheckPageFile(page.imageFile)) return fail(std::move(*refusal));
        HPDF_Page pdfPage = HPDF_AddPage(doc_);
        if (!sound("adding a page")) return false;
        HPDF_Image image = createHPDFImageFromPage(page.imageFile, pdfSize);
        if (!image) return false;
        return addHPDFImageToHPDFPage(image, pdfPage, page.pageOptions);
    }

    bool addPicture(const UIImagePtr& picture, const PdfPageOptions& options, std::string_view pdfSize) {
        if (failure_) return false;
        if (!picture) return fail({HPDF_INVALID_IMAGE, "there is no picture"});
        HPDF_Page pdfPage = HPDF_AddPage(doc_);
        if (!sound("adding a page")) return false;
        HPDF_Image image = createHPDFImageFromUIImage(picture, pdfSize);
        if (!image) return false;
        return addHPDFImageToHPDFPage(image, pdfPage, options);
    }

    bool save(const std::filesystem::path& file) {
        if (failure_) return false;
        HPDF_SaveToFile(doc_, file.c_str());
        if (!sound("saving")) return false;
        // The library does not look at the last flush of its file; a file cut short by a full disk
        // lacks the end-of-file marker it writes last.
        if (!endsWithEndOfFileMarker(file)) return fail({HPDF_FILE_IO_ERROR, "the file was not written whole"});
        return true;
    }

private:
    bool fail(HaruFailure failure) {
        if (!failure_) failure_ = std::move(failure);
        return false;
    }

    // Whether the library has reported nothing since the document was made.
    bool sound(const char* step) {
        if (errors_.error == HPDF_OK) return true;
        return fail({errors_.error, std::string(step) + ": " + haruErrorText(errors_.error, errors_.detail)});
    }

    // ASCII goes in as it is; anything else as UTF-16BE, since the library's own text encoders
    // would write raw UTF-8 bytes (read back as Latin letters) or drop characters beyond U+FFFF.
    bool setInfoText(HPDF_InfoType type, const char* key, const std::string& text) {
        if (haruIsASCII(text)) {
            HPDF_SetInfoAttr(doc_, type, text.c_str());
            return sound(key);
        }
        HPDF_SetInfoAttr(doc_, type, "");  // makes the information dictionary and the entry
        if (!sound(key)) return false;
        const auto utf16 = haruUTF16BigEndianText(text);
        HPDF_Dict_Add(doc_->info, key, HPDF_Binary_New(doc_->mmgr, const_cast<HPDF_BYTE*>(utf16.data()),
                                                       static_cast<HPDF_UINT>(utf16.size())));
        return sound(key);
    }

    HPDF_Image createHPDFImageFromPage(const std::filesystem::path& file, std::string_view pdfSize) {
        if (pdfSize == PDFSizeActual) {
            // The stored JPEG as it is: never decoded, never encoded again.
            HPDF_Image image = HPDF_LoadJpegImageFromFile(doc_, file.c_str());
            return sound("loading the page file") ? image : nullptr;
        }
        auto picture = UIImage::imageWithContentsOfFile(file);
        if (!picture) {
            fail({HPDF_INVALID_JPEG_DATA, "page file " + file.string() + " cannot be decoded"});
            return nullptr;
        }
        return loadEncodedPicture(UIImageFV::scaleWithPDFSize(picture, pdfSize));
    }

    HPDF_Image createHPDFImageFromUIImage(const UIImagePtr& picture, std::string_view pdfSize) {
        return loadEncodedPicture(UIImageFV::scaleWithPDFSize(picture, pdfSize));
    }

    // Encoded in memory, so no temporary file is shared between writes that run at the same time.
    // A PDF reader ignores a JPEG's orientation flag, so the pixels go in upright.
    HPDF_Image loadEncodedPicture(const UIImagePtr& picture) {
        auto upright = picture ? UIImageWBImage::rotate(picture, picture->imageOrientation()) : nullptr;
        const auto jpeg = UIImageJPEGRepresentation(upright, FVEnvironment::sharedFVEnvironment().jpegQuality());
        if (jpeg.empty()) {
            fail({HPDF_INVALID_IMAGE, "the picture could not be encoded as JPEG"});
            return nullptr;
        }
        HPDF_Image image = HPDF_LoadJpegImageFromMem(doc_, jpeg.data(), static_cast<HPDF_UINT>(jpeg.size()));
        return sound("loading the picture") ? image : nullptr;
    }

    bool addHPDFImageToHPDFPage(HPDF_Image image, HPDF_Page page, const PdfPageOptions& options) {
        const HPDF_UINT width = HPDF_Image_GetWidth(image);
        const HPDF_UINT height = HPDF_Image_GetHeight(image);
        if (!sound("reading the image size")) return false;
        if (options.pageDimension == kPageSizeFit) {
            // One point per pixel; the library refuses a side outside 3 to 14,400 points.
            HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(width));
            if (!sound("sizing a Fit page")) return false;
            HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(height));
        } else {
            HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(HaruPDFGenerator::dimensionToHaruDimension(options.pageDimension)),
                              static_cast<HPDF_PageDirection>(HaruPDFGenerator::orientationToHaruOrientation(options.pageOrientation)));
        }
        if (!sound("sizing the page")) return false;
        const auto pageWidth = static_cast<long>(HPDF_Page_GetWidth(page));
        const auto pageHeight = static_cast<long>(HPDF_Page_GetHeight(page));
        const auto at = PdfGenerator::placementForImage(width, height, pageWidth, pageHeight);
        HPDF_Page_DrawImage(page, image, static_cast<HPDF_REAL>(at.x), static_cast<HPDF_REAL>(at.y),
                            static_cast<HPDF_REAL>(at.width), static_cast<HPDF_REAL>(at.height));
        return sound("drawing the image");
    }

    static bool endsWithEndOfFileMarker(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) return false;
        const std::streamoff size = in.tellg();
        std::array<char, 16> tail{};
        const std::streamoff take = std::min<std::streamoff>(size, static_cast<std::streamoff>(tail.size()));
        in.seekg(size - take);
        in.read(tail.data(), take);
        return in && std::string_view(tail.data(), static_cast<std::size_t>(take)).find("%%EOF") != std::string_view::npos;
    }

    HaruErrorRecord errors_;  // before doc_: the handler may write it while HPDF_New runs
    HPDF_Doc doc_;
    std::optional<HaruFailure> failure_;
};

void haruRemoveFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) FVLogError("Could not remove {}: {}", file.string(), ec.message());
}

}  // namespace

int HaruPDFGenerator::dimensionToHaruDimension(std::string_view pageDimension) {
    if (pageDimension == PageSizeA4) return HPDF_PAGE_SIZE_A4;
    if (pageDimension == PageSizeLegal) return HPDF_PAGE_SIZE_LEGAL;
    if (pageDimension == PageSizeBusinessCard) return HPDF_PAGE_SIZE_US4x6;
    return HPDF_PAGE_SIZE_LETTER;
}

int HaruPDFGenerator::orientationToHaruOrientation(std::string_view pageOrientation) {
    return pageOrientation == PageOrientationLandscape ? HPDF_PAGE_LANDSCAPE : HPDF_PAGE_PORTRAIT;
}

bool HaruPDFGenerator::createPDFFile(const std::filesystem::path& path, const PdfSnapshot& snapshot,
                                     std::string_view pdfSize, NSError* error) {
    // Written beside its final place under a name of its own, so that a reader of `path` (or a
    // second write of the same file) never meets a half-written file. The name does not grow with
    // the final one, which may already be as long as a file name can be.
    const auto temporary = path.parent_path() / (".pdf-" + NSStringHelpers::UUIDString() + ".tmp");
    std::optional<HaruFailure> failure;
    {
        HaruPDFWriter writer;
        if (writer.begin(snapshot.title, snapshot.keywords)) {
            if (snapshot.picture) {
                writer.addPicture(snapshot.picture, snapshot.pictureOptions, pdfSize);
            } else {
                for (const auto& page : snapshot.pages) {
                    if (!writer.addStoredPage(page, pdfSize)) break;
                }
            }
        }
        writer.save(temporary);
        failure = writer.failure();
    }  // the document's memory goes before the file is moved into place
    if (!failure) {
        std::error_code ec;
        std::filesystem::rename(temporary, path, ec);
        if (!ec) return true;
        failure = HaruFailure{HPDF_FILE_IO_ERROR, "moving the file into place: " + ec.message()};
    }

    haruRemoveFile(temporary);
    // An older file there would pass for this one.
    haruRemoveFile(path);
    FVLogError("PDF file {} not written: {}", path.string(), failure->reason);
    NSError failed = NSError::errorWithDescription("", static_cast<long>(failure->code), failure->reason);
    if (error) *error = failed;
    notifyDelegateOfFailure(failed);
    return false;
}
