// Decoding and encoding of JPEG, PNG and TIFF, and reading their headers without decoding.
//
// Every file is an outside input: headers are parsed with explicit bounds checks (a TIFF's by libtiff,
// which the decoder uses too), the size limits are enforced before OpenCV allocates anything, and a JPEG or PNG cut short is refused rather than shown
// half grey.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <jpeglib.h>
#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>
#include <opencv2/imgproc.hpp>

#include "CoreGraphics/PlatformLog.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageDecoding.h"

namespace {

// Random access to the bytes of a file or of memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // False when the range is not wholly inside the bytes or cannot be read.
    virtual bool read(std::uint64_t offset, std::size_t count, std::uint8_t* out) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    bool read(std::uint64_t offset, std::size_t count, std::uint8_t* out) override {
        if (offset > data_.size() || count > data_.size() - offset) return false;
        if (count) std::memcpy(out, data_.data() + offset, count);
        return true;
    }

private:
    std::span<const std::uint8_t> data_;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        const auto s = std::filesystem::file_size(path, ec);
        size_ = ec ? 0 : s;
    }
    bool isOpen() const { return in_.is_open(); }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::size_t count, std::uint8_t* out) override {
        if (offset > size_ || count > size_ - offset) return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(in_.gcount()) == count;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

UIImageOrientation orientationFromExif(unsigned value) {
    switch (value) {
        case 2: return UIImageOrientation::UpMirrored;
        case 3: return UIImageOrientation::Down;
        case 4: return UIImageOrientation::DownMirrored;
        case 5: return UIImageOrientation::LeftMirrored;
        case 6: return UIImageOrientation::Right;
        case 7: return UIImageOrientation::RightMirrored;
        case 8: return UIImageOrientation::Left;
        default: return UIImageOrientation::Up;
    }
}

unsigned exifFromOrientation(UIImageOrientation o) {
    switch (o) {
        case UIImageOrientation::Up: return 1;
        case UIImageOrientation::UpMirrored: return 2;
        case UIImageOrientation::Down: return 3;
        case UIImageOrientation::DownMirrored: return 4;
        case UIImageOrientation::LeftMirrored: return 5;
        case UIImageOrientation::Right: return 6;
        case UIImageOrientation::RightMirrored: return 7;
        case UIImageOrientation::Left: return 8;
    }
    return 1;
}

// The orientation entries of the first image directory of a TIFF structure starting at `base` (a
// JPEG's EXIF segment, or a TIFF file whose tag the decoder must not see).
struct TiffFields {
    struct Entry {
        unsigned value;
        std::uint64_t valueOffset;  // from `base`
    };
    std::vector<Entry> orientations;  // in directory order; a damaged file may repeat the tag
    bool littleEndian = false;
    // As libtiff reads a repeated tag: the first one counts.
    std::optional<unsigned> orientation() const {
        if (orientations.empty()) return std::nullopt;
        return orientations.front().value;
    }
};

std::optional<TiffFields> readTiffDirectory(ByteSource& src, std::uint64_t base, std::uint64_t limit) {
    std::uint8_t header[8];
    if (limit < 8 || !src.read(base, 8, header)) return std::nullopt;
    bool little;
    if (header[0] == 'I' && header[1] == 'I') little = true;
    else if (header[0] == 'M' && header[1] == 'M') little = false;
    else return std::nullopt;
    auto u16 = [little](const std::uint8_t* p) -> std::uint32_t { return little ? (p[0] | p[1] << 8) : be16(p); };
    auto u32 = [little](const std::uint8_t* p) -> std::uint32_t {
        return little ? (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                      : be32(p);
    };
    if (u16(header + 2) != 42) return std::nullopt;  // 43 would be BigTIFF, which we do not read
    const std::uint64_t ifd = u32(header + 4);
    std::uint8_t countBytes[2];
    if (ifd < 8 || ifd + 2 > limit || !src.read(base + ifd, 2, countBytes)) return std::nullopt;
    const unsigned count = u16(countBytes);
    if (count == 0 || ifd + 2 + 12ull * count > limit) return std::nullopt;
    std::vector<std::uint8_t> entries(12ull * count);
    if (!src.read(base + ifd + 2, entries.size(), entries.data())) return std::nullopt;
    TiffFields fields;
    fields.littleEndian = little;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* e = entries.data() + 12 * i;
        // Orientation: SHORT, count 1, left-justified in the value field.
        if (u16(e) != 274 || u16(e + 2) != 3 || u32(e + 4) != 1) continue;
        fields.orientations.push_back({u16(e + 8), ifd + 2 + 12ull * i + 8});
    }
    return fields;
}

// libtiff reads a TIFF file through these callbacks, from the same bounded bytes we hand the decoder.
struct TiffStream {
    ByteSource& source;
    std::uint64_t position = 0;
};

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t count) {
    auto& stream = *static_cast<TiffStream*>(handle);
    if (count < 0) return -1;
    const std::uint64_t size = stream.source.size();
    const std::uint64_t available = stream.position < size ? size - stream.position : 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(available, static_cast<std::uint64_t>(count)));
    if (n && !stream.source.read(stream.position, n, static_cast<std::uint8_t*>(out))) return -1;
    stream.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto& stream = *static_cast<TiffStream*>(handle);
    const std::uint64_t origin = whence == SEEK_CUR ? stream.position : whence == SEEK_END ? stream.source.size() : 0;
    stream.position = origin + offset;  // unsigned: a negative step arrives wrapped and wraps back
    return stream.position;
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffStream*>(handle)->source.size(); }
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Enough for the directory of any sane file; a directory that asks for more is refused.
constexpr tmsize_t kTiffDirectoryMemoryCap = 16 * 1024 * 1024;

bool isJpegFrameMarker(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::optional<UIImageFileHeader> readJpegHeader(ByteSource& src) {
    UIImageFileHeader header;
    header.type = UIImageFileType::JPEG;
    std::uint64_t pos = 2;
    for (;;) {
        std::uint8_t b;
        if (!src.read(pos, 1, &b) || b != 0xFF) return std::nullopt;
        std::uint8_t marker = 0xFF;
        while (marker == 0xFF) {  // fill bytes may precede a marker
            if (!src.read(++pos, 1, &marker)) return std::nullopt;
        }
        ++pos;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;         // image data before a frame header
        std::uint8_t lengthBytes[2];
        if (!src.read(pos, 2, lengthBytes)) return std::nullopt;
        const std::uint16_t length = be16(lengthBytes);
        if (length < 2) return std::nullopt;
        if (isJpegFrameMarker(marker)) {
            std::uint8_t frame[6];
            if (length < 8 || !src.read(pos + 2, 6, frame)) return std::nullopt;
            header.pixelHeight = be16(frame + 1);
            header.pixelWidth = be16(frame + 3);
            return header;
        }
        if (marker == 0xE1 && length >= 8 + 6) {
            std::uint8_t id[6];
            if (src.read(pos + 2, 6, id) && std::memcmp(id, "Exif\0\0", 6) == 0) {
                const auto fields = readTiffDirectory(src, pos + 8, length - 8u);
                if (fields && fields->orientation()) header.orientation = orientationFromExif(*fields->orientation());
            }
        }
        pos += length;
    }
}

std::optional<UIImageFileHeader> readPngHeader(ByteSource& src) {
    std::uint8_t ihdr[16];
    if (!src.read(8, 16, ihdr)) return std::nullopt;
    if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return std::nullopt;
    UIImageFileHeader header;
    header.type = UIImageFileType::PNG;
    header.pixelWidth = be32(ihdr + 8);
    header.pixelHeight = be32(ihdr + 12);
    return header;
}

// The size is libtiff's own reading of the first directory, the one the decoder allocates for:
// a file that names its size twice, or hides it where a hand-written parser would not look, gets
// checked against the limits at the size it will really be decoded at.
std::optional<UIImageFileHeader> readTiffHeader(ByteSource& src) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return std::nullopt;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffDirectoryMemoryCap);
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    TiffStream stream{src};
    // "m": no mapping, "O": strip offsets only when asked for, which we never do.
    TIFF* tiff = TIFFClientOpenExt("image", "rmO", &stream, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                   tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return std::nullopt;
    std::uint32_t width = 0, height = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    const bool sized = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                       TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1;
    TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFClose(tiff);
    if (!sized) return std::nullopt;
    UIImageFileHeader header;
    header.type = UIImageFileType::TIFF;
    header.pixelWidth = width;
    header.pixelHeight = height;
    header.orientation = orientationFromExif(orientation);
    return header;
}

std::optional<UIImageFileHeader> readHeader(ByteSource& src) {
    std::uint8_t magic[8];
    if (!src.read(0, 8, magic)) return std::nullopt;
    if (magic[0] == 0xFF && magic[1] == 0xD8) return readJpegHeader(src);
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(magic, png, 8) == 0) return readPngHeader(src);
    if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
        (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)) {
        return readTiffHeader(src);
    }
    return std::nullopt;
}

// True when the JPEG's segments and entropy-coded data run through to the end-of-image marker.
bool jpegIsComplete(std::span<const std::uint8_t> d) {
    std::size_t pos = 2;
    while (pos + 1 < d.size()) {
        if (d[pos] != 0xFF) return false;
        std::uint8_t marker = d[pos + 1];
        ++pos;
        while (marker == 0xFF && pos + 1 < d.size()) marker = d[++pos];
        ++pos;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (pos + 2 > d.size()) return false;
        const std::size_t length = be16(&d[pos]);
        if (length < 2 || pos + length > d.size()) return false;
        pos += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: runs until a marker that is neither a stuffed zero nor a restart.
        while (pos + 1 < d.size()) {
            if (d[pos] == 0xFF && d[pos + 1] != 0x00 && !(d[pos + 1] >= 0xD0 && d[pos + 1] <= 0xD7) && d[pos + 1] != 0xFF) break;
            ++pos;
        }
    }
    return false;
}

// True when the PNG's chunks run through to IEND, each wholly present.
bool pngIsComplete(std::span<const std::uint8_t> d) {
    std::size_t pos = 8;
    while (pos + 12 <= d.size()) {
        const std::uint32_t length = be32(&d[pos]);
        if (length > 0x7FFFFFFFu || d.size() - pos - 12 < length) return false;
        if (std::memcmp(&d[pos + 4], "IEND", 4) == 0) return true;
        pos += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

const char* typeName(UIImageFileType t) {
    switch (t) {
        case UIImageFileType::JPEG: return "JPEG";
        case UIImageFileType::PNG: return "PNG";
        case UIImageFileType::TIFF: return "TIFF";
    }
    return "image";
}

void logDecodeError(const std::string& message) { platform_log::error("UIImage: " + message); }

// The decoded Mat (BGR order, 8 or 16 bits) as one of our pixel formats.
std::optional<std::pair<cv::Mat, CGImagePixelFormat>> toPixelFormat(cv::Mat decoded) {
    if (decoded.depth() == CV_16U) {
        cv::Mat eight;
        decoded.convertTo(eight, CV_8U, 1.0 / 257.0);
        decoded = eight;
    }
    if (decoded.depth() != CV_8U) return std::nullopt;
    cv::Mat out;
    switch (decoded.channels()) {
        case 1: return std::pair{decoded, CGImagePixelFormat::Gray};
        case 2: {  // grey with alpha
            out.create(decoded.size(), CV_8UC4);
            for (int y = 0; y < decoded.rows; ++y) {
                const std::uint8_t* s = decoded.ptr<std::uint8_t>(y);
                std::uint8_t* d = out.ptr<std::uint8_t>(y);
                for (int x = 0; x < decoded.cols; ++x) {
                    d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = s[2 * x];
                    d[4 * x + 3] = s[2 * x + 1];
                }
            }
            return std::pair{out, CGImagePixelFormat::RGBA};
        }
        case 3:
            cv::cvtColor(decoded, out, cv::COLOR_BGR2RGBA);  // the fourth byte comes out 255
            return std::pair{out, CGImagePixelFormat::RGBX};
        case 4:
            cv::cvtColor(decoded, out, cv::COLOR_BGRA2RGBA);
            return std::pair{out, CGImagePixelFormat::RGBA};
        default: return std::nullopt;
    }
}

// JPEG straight into the pixel format the image keeps (R, G, B, X or grey), with libjpeg-turbo's
// own colour conversion: no B, G, R copy to convert afterwards. The decoder's settings are
// libjpeg's defaults, the ones OpenCV's reader uses, so the pixels are the same as through it.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpegWarningIgnored(j_common_ptr) {}

enum class JpegOutcome { Decoded, NotOurs, Failed };

// Only plain data lives in this frame, so a failure's long jump back to it skips no destructor;
// the matrix belongs to the caller.
JpegOutcome runJpegDecoder(jpeg_decompress_struct* info, JpegFailure* failure, const std::uint8_t* data,
                           std::size_t size, unsigned reduction, cv::Mat* out) {
    if (setjmp(failure->jump)) return JpegOutcome::Failed;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    int channels = 0;
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE:
            info->out_color_space = JCS_GRAYSCALE;
            channels = 1;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            info->out_color_space = JCS_EXT_RGBX;
            channels = 4;
            break;
        default: return JpegOutcome::NotOurs;  // CMYK and the like go the general way
    }
    info->scale_num = 1;
    info->scale_denom = reduction;
    jpeg_start_decompress(info);
    out->create(static_cast<int>(info->output_height), static_cast<int>(info->output_width), CV_8UC(channels));
    JSAMPROW rows[16];
    while (info->output_scanline < info->output_height) {
        const unsigned first = info->output_scanline;
        const unsigned count = std::min<unsigned>(16, info->output_height - first);
        for (unsigned i = 0; i < count; ++i) rows[i] = out->ptr<std::uint8_t>(static_cast<int>(first + i));
        jpeg_read_scanlines(info, rows, count);
    }
    jpeg_finish_decompress(info);
    return JpegOutcome::Decoded;
}

// Decoded pixels, or none with `notOurs` set when the file is of a colour space left to OpenCV.
std::optional<std::pair<cv::Mat, CGImagePixelFormat>> decodeJpeg(std::span<const std::uint8_t> data, unsigned reduction,
                                                                 bool& notOurs, std::string& error) {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = jpegWarningIgnored;
    cv::Mat pixels;
    JpegOutcome outcome;
    try {
        outcome = runJpegDecoder(&info, &failure, data.data(), data.size(), reduction, &pixels);
    } catch (const std::exception& e) {  // no memory for the pixels
        jpeg_destroy_decompress(&info);
        error = e.what();
        return std::nullopt;
    }
    jpeg_destroy_decompress(&info);
    notOurs = outcome == JpegOutcome::NotOurs;
    if (outcome != JpegOutcome::Decoded) {
        error = failure.message;
        return std::nullopt;
    }
    const CGImagePixelFormat format = pixels.channels() == 1 ? CGImagePixelFormat::Gray : CGImagePixelFormat::RGBX;
    return std::pair{std::move(pixels), format};
}

// The smallest of libjpeg's fast reductions whose longer side keeps at least `minimumLongSide`.
unsigned jpegReductionFor(std::uint32_t width, std::uint32_t height, std::uint32_t minimumLongSide) {
    const std::uint32_t longSide = std::max(width, height);
    unsigned reduction = 1;
    while (reduction < 8 && minimumLongSide > 0 && (longSide + 2 * reduction - 1) / (2 * reduction) >= minimumLongSide)
        reduction *= 2;
    return reduction;
}

// An APP1 segment holding only the orientation, in big-endian TIFF form.
std::vector<std::uint8_t> exifOrientationSegment(UIImageOrientation o) {
    const unsigned value = exifFromOrientation(o);
    return {0xFF, 0xE1, 0x00, 34,                                  // marker, length 34
            'E',  'x',  'i',  'f',  0,    0,                       // identifier
            'M',  'M',  0,    42,   0,    0,    0,    8,           // TIFF header, directory at 8
            0,    1,                                               // one entry
            0x01, 0x12, 0,    3,    0,    0,    0,    1,           // orientation, SHORT, count 1
            0,    static_cast<std::uint8_t>(value), 0, 0,          // value
            0,    0,    0,    0};                                  // no next directory
}

}  // namespace

std::optional<UIImageFileHeader> UIImageReadFileHeader(std::span<const std::uint8_t> data) {
    MemorySource src(data);
    return readHeader(src);
}

std::optional<UIImageFileHeader> UIImageReadFileHeaderAtPath(const std::filesystem::path& path) {
    FileSource src(path);
    if (!src.isOpen()) return std::nullopt;
    return readHeader(src);
}

namespace {

// `minimumLongSide` 0 decodes at full size.
UIImagePtr decodeImage(std::span<const std::uint8_t> data, CGFloat scale, std::uint32_t minimumLongSide) {
    const auto header = UIImageReadFileHeader(data);
    if (!header) {
        logDecodeError("not a JPEG, PNG or TIFF image, or its header is damaged (" + std::to_string(data.size()) + " bytes)");
        return nullptr;
    }
    const std::string what = std::string(typeName(header->type)) + " image of " + std::to_string(header->pixelWidth) +
                             " x " + std::to_string(header->pixelHeight) + " pixels";
    if (!CGImageSizeIsAllowed(header->pixelWidth, header->pixelHeight)) {
        logDecodeError(what + " refused: empty or beyond the size limits");
        return nullptr;
    }
    if ((header->type == UIImageFileType::JPEG && !jpegIsComplete(data)) ||
        (header->type == UIImageFileType::PNG && !pngIsComplete(data))) {
        logDecodeError(what + " is truncated or damaged");
        return nullptr;
    }
    if (header->type == UIImageFileType::JPEG) {
        bool notOurs = false;
        std::string error;
        const unsigned reduction = jpegReductionFor(header->pixelWidth, header->pixelHeight, minimumLongSide);
        if (auto pixels = decodeJpeg(data, reduction, notOurs, error)) {
            const auto expectedWidth = (header->pixelWidth + reduction - 1) / reduction;
            const auto expectedHeight = (header->pixelHeight + reduction - 1) / reduction;
            if (static_cast<std::uint32_t>(pixels->first.cols) != expectedWidth ||
                static_cast<std::uint32_t>(pixels->first.rows) != expectedHeight) {
                logDecodeError(what + " decoded to another size");
                return nullptr;
            }
            return UIImage::imageWithMat(std::move(pixels->first), pixels->second, scale, header->orientation);
        }
        if (!notOurs) {
            logDecodeError(what + " could not be decoded: " + error);
            return nullptr;
        }
    }
    // OpenCV turns TIFF pixels by their orientation tag; we keep the stored order and the flag, so the
    // decoder gets a copy whose tags all say "as stored".
    std::vector<std::uint8_t> untagged;
    if (header->type == UIImageFileType::TIFF) {
        MemorySource src(data);
        const auto fields = readTiffDirectory(src, 0, src.size());
        const bool turned = fields && std::any_of(fields->orientations.begin(), fields->orientations.end(),
                                                  [](const TiffFields::Entry& e) { return e.value != 1; });
        if (turned) {
            untagged.assign(data.begin(), data.end());
            for (const TiffFields::Entry& e : fields->orientations) {
                untagged[e.valueOffset] = fields->littleEndian ? 1 : 0;
                untagged[e.valueOffset + 1] = fields->littleEndian ? 0 : 1;
            }
            data = untagged;
        }
    }
    cv::Mat decoded;
    try {
        // IMREAD_UNCHANGED keeps alpha, 16-bit samples and, for JPEG, the stored pixel order.
        const cv::Mat buffer(1, static_cast<int>(data.size()), CV_8UC1, const_cast<std::uint8_t*>(data.data()));
        decoded = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
    } catch (const std::exception& e) {
        logDecodeError(what + " could not be decoded: " + e.what());
        return nullptr;
    }
    if (decoded.empty()) {
        logDecodeError(what + " could not be decoded");
        return nullptr;
    }
    if (static_cast<std::uint32_t>(decoded.cols) != header->pixelWidth ||
        static_cast<std::uint32_t>(decoded.rows) != header->pixelHeight) {
        logDecodeError(what + " decoded to another size");
        return nullptr;
    }
    auto pixels = toPixelFormat(std::move(decoded));
    if (!pixels) {
        logDecodeError(what + " has a sample format we do not read");
        return nullptr;
    }
    return UIImage::imageWithMat(std::move(pixels->first), pixels->second, scale, header->orientation);
}

}  // namespace

UIImagePtr UIImage::imageWithData(std::span<const std::uint8_t> data, CGFloat scale) { return decodeImage(data, scale, 0); }

UIImagePtr UIImageDecodeReducedToFit(std::span<const std::uint8_t> data, std::uint32_t minimumLongSide, CGFloat scale) {
    return decodeImage(data, scale, minimumLongSide);
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        logDecodeError("cannot read " + path.string() + ": " + ec.message());
        return nullptr;
    }
    if (size == 0 || size > static_cast<std::uintmax_t>(INT32_MAX)) {
        logDecodeError("cannot read " + path.string() + ": " + (size ? "larger than 2 GB" : "empty"));
        return nullptr;
    }
    // The bytes go into a picture buffer, which is reused from one photo to the next and not
    // cleared before the file overwrites it.
    cv::Mat bytes(1, static_cast<int>(size), CV_8UC1);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data), static_cast<std::streamsize>(size))) {
        logDecodeError("cannot read " + path.string());
        return nullptr;
    }
    return imageWithData(std::span<const std::uint8_t>(bytes.data, static_cast<std::size_t>(size)), 1.0);
}

std::vector<std::uint8_t> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat compressionQuality) {
    if (!image) return {};
    if (std::isnan(compressionQuality)) {
        platform_log::error("UIImageJPEGRepresentation: the quality is not a number");
        return {};
    }
    const cv::Mat& px = image->pixels();
    cv::Mat bgr;
    switch (image->pixelFormat()) {
        case CGImagePixelFormat::Gray: bgr = px; break;
        case CGImagePixelFormat::RGBX: cv::cvtColor(px, bgr, cv::COLOR_RGBA2BGR); break;
        case CGImagePixelFormat::RGBA: {
            // JPEG has no alpha: the picture as it would show over black.
            bgr.create(px.size(), CV_8UC3);
            for (int y = 0; y < px.rows; ++y) {
                const std::uint8_t* s = px.ptr<std::uint8_t>(y);
                std::uint8_t* d = bgr.ptr<std::uint8_t>(y);
                for (int x = 0; x < px.cols; ++x) {
                    const unsigned a = s[4 * x + 3];
                    for (int k = 0; k < 3; ++k) d[3 * x + 2 - k] = static_cast<std::uint8_t>((s[4 * x + k] * a + 127) / 255);
                }
            }
            break;
        }
    }
    const int quality = static_cast<int>(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100));
    std::vector<std::uint8_t> out;
    try {
        if (!cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, quality})) out.clear();
    } catch (const std::exception& e) {
        platform_log::error(std::string("UIImageJPEGRepresentation: ") + e.what());
        out.clear();
    }
    if (out.size() < 4 || image->imageOrientation() == UIImageOrientation::Up) return out;
    // The orientation goes into an EXIF segment right after the JFIF header (or the start marker).
    std::size_t at = 2;
    if (out[2] == 0xFF && out[3] == 0xE0 && out.size() >= 6) at = 4 + be16(&out[4]);
    const auto exif = exifOrientationSegment(image->imageOrientation());
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(at, out.size())), exif.begin(), exif.end());
    return out;
}

std::vector<std::uint8_t> UIImagePNGRepresentation(const UIImagePtr& image) {
    if (!image) return {};
    const cv::Mat& px = image->pixels();
    cv::Mat bgr;
    switch (image->pixelFormat()) {
        case CGImagePixelFormat::Gray: bgr = px; break;
        case CGImagePixelFormat::RGBX: cv::cvtColor(px, bgr, cv::COLOR_RGBA2BGR); break;
        case CGImagePixelFormat::RGBA: cv::cvtColor(px, bgr, cv::COLOR_RGBA2BGRA); break;
    }
    std::vector<std::uint8_t> out;
    try {
        if (!cv::imencode(".png", bgr, out)) out.clear();
    } catch (const std::exception& e) {
        platform_log::error(std::string("UIImagePNGRepresentation: ") + e.what());
        out.clear();
    }
    return out;
}
