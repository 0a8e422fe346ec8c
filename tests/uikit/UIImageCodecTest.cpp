/*
 * Checks UIImage decoding and encoding against OpenCV, which both writes the input files and
 * serves as the reference decoder. Helpers build smooth or patterned pictures, write TIFF files by
 * hand, splice EXIF segments and second size headers into OpenCV's output, and overwrite header
 * fields with claimed sizes. The tests cover PNG and JPEG round trips, orientation flags read from
 * EXIF and TIFF without turning pixels, header-only size reads, refusal of truncated, damaged and
 * oversized files, and reduced JPEG decoding. LogCapture collects the log lines that several tests
 * count.
 */
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "UIKit/UIImage.h"
#include "UIKit/UIImageDecoding.h"
#include "support/Images.h"
#include "support/TempDir.h"

namespace {

using folivo::test::LogCapture;
using folivo::test::patternImage;
using folivo::test::positionPattern;
using Bytes = std::vector<std::uint8_t>;

// EXPECT rather than ASSERT, because gtest's ASSERT only works in void functions; a failed encode
// records a failure and returns the empty buffer.
Bytes encodeWithOpenCV(const std::string& ext, const cv::Mat& bgr) {
    Bytes out;
    EXPECT_TRUE(cv::imencode(ext, bgr, out));
    return out;
}

// A smooth picture, so that JPEG's losses stay small.
cv::Mat gradientBGR(int w, int h) {
    // Blue rises with x, green with y, and red stays at 128. For w = 64, x = 63 gives 63 * 255 /
    // 64 = 251 under integer division.
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 255 / w, y * 255 / h, 128);
    return m;
}

// An EXIF segment written the other way round from the encoder's (little-endian, with a second
// entry before the orientation), inserted after the JFIF header.
Bytes withLittleEndianExif(Bytes jpeg, unsigned orientation) {
    const Bytes app1 = {0xFF, 0xE1, 0x00, 46, 'E', 'x', 'i', 'f', 0, 0,             //
                        'I', 'I', 42, 0, 8, 0, 0, 0,                                // TIFF header
                        2, 0,                                                       // two entries
                        0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'B', 'C', 0,             // make, ASCII
                        0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0,
                        0, 0, 0, 0};
    // Skips the two-byte start marker and the two-byte APP0 marker, then adds the APP0 length,
    // which counts its own two length bytes, so the EXIF segment lands right after APP0. This
    // expects the encoder to have written APP0 first.
    const std::size_t at = 4 + (jpeg[4] << 8 | jpeg[5]);  // after APP0
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), app1.begin(), app1.end());
    return jpeg;
}

// One directory entry: tag, field type and a single value; tiffWithEntries always writes a count
// of 1 for it.
struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t value;
};

// A little-endian TIFF of one directory holding the entries as given (in that order, repeats
// included), followed by the pixel data; `dataOffsetTag` entries get the data's offset.
Bytes tiffWithEntries(std::vector<TiffEntry> entries, const Bytes& pixelData) {
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // An 8-byte header, a 2-byte entry count, 12 bytes per entry and a 4-byte next-directory
    // offset. For greyTiff's 10 entries the pixels start at 8 + 2 + 120 + 4 = 134.
    const auto dataOffset = static_cast<std::uint32_t>(8 + 2 + entries.size() * 12 + 4);
    // Both writers emit the least significant byte first, matching the II byte-order mark above.
    auto put16 = [&](std::uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        const std::uint32_t value = e.tag == 273 ? dataOffset : e.value;  // strip offset
        // Type 3 values take two bytes, padded to the four-byte value field; other types fill all
        // four bytes.
        if (e.type == 3) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    }
    // A zero next-directory offset ends the chain after this one directory.
    put32(0);
    out.insert(out.end(), pixelData.begin(), pixelData.end());
    return out;
}

// An uncompressed 8-bit grey TIFF, written by hand so that it can carry an orientation tag.
Bytes greyTiff(const cv::Mat& grey, unsigned orientation) {
    // Narrowed to 16 bits because the size entries are written as type 3.
    const std::uint16_t w = static_cast<std::uint16_t>(grey.cols), h = static_cast<std::uint16_t>(grey.rows);
    Bytes pixels;
    // Rows are copied one at a time, so any padding between Mat rows stays out of the strip.
    for (int y = 0; y < grey.rows; ++y) pixels.insert(pixels.end(), grey.ptr<std::uint8_t>(y), grey.ptr<std::uint8_t>(y) + grey.cols);
    return tiffWithEntries({{256, 3, w}, {257, 3, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, 0},
                            {274, 3, orientation}, {277, 3, 1}, {278, 3, h}, {279, 4, static_cast<std::uint32_t>(w) * h}},
                           pixels);
}

// reshape(1) views all channels as one, so minMaxLoc, which needs a single channel, sees every
// channel's difference.
double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double maxValue = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &maxValue);
    return maxValue;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first, because absdiff needs matching inputs.
    return a.size() == b.size() && a.type() == b.type() && maxDifference(a, b) == 0;
}

TEST(UIImageCodec, PngRoundTripsEveryPixelFormatExactly) {
    cv::Mat rgba = positionPattern(37, 23);
    for (int y = 0; y < rgba.rows; ++y)
        for (int x = 0; x < rgba.cols; ++x) rgba.at<cv::Vec4b>(y, x)[3] = static_cast<std::uint8_t>(x * 7);
    cv::Mat grey(23, 37, CV_8UC1);
    cv::randu(grey, 0, 256);
    const struct { cv::Mat pixels; CGImagePixelFormat format; } cases[] = {
        {positionPattern(37, 23), CGImagePixelFormat::RGBX},
        {rgba, CGImagePixelFormat::RGBA},
        {grey, CGImagePixelFormat::Gray},
    };
    for (const auto& c : cases) {
        const UIImagePtr image = UIImage::imageWithMat(c.pixels.clone(), c.format);
        // Decoding at scale 2 halves the point size, so 37 × 23 pixels become 18.5 × 11.5.
        const UIImagePtr decoded = UIImage::imageWithData(UIImagePNGRepresentation(image), 2.0);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixelFormat(), c.format);
        EXPECT_TRUE(samePixels(decoded->pixels(), c.pixels));
        EXPECT_EQ(decoded->scale(), 2.0);
        EXPECT_EQ(decoded->size(), CGSizeMake(18.5, 11.5));
    }
}

TEST(UIImageCodec, JpegRoundTripKeepsPictureAndOrientation) {
    cv::Mat rgbx;
    cv::cvtColor(gradientBGR(64, 48), rgbx, cv::COLOR_BGR2RGBA);
    const UIImagePtr image = UIImage::imageWithMat(rgbx, CGImagePixelFormat::RGBX, 1.0, UIImageOrientation::LeftMirrored);
    const Bytes best = UIImageJPEGRepresentation(image, 1.0);
    const Bytes worst = UIImageJPEGRepresentation(image, 0.0);
    ASSERT_FALSE(best.empty());
    // Quality 0 must compress harder than quality 1, so the worst file has to be smaller.
    EXPECT_LT(worst.size(), best.size());

    const UIImagePtr decoded = UIImage::imageWithData(best);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageOrientation(), UIImageOrientation::LeftMirrored);
    EXPECT_EQ(decoded->size(), CGSizeMake(48, 64));  // stored 64 × 48, shown turned
    EXPECT_EQ(decoded->pixelFormat(), CGImagePixelFormat::RGBX);
    EXPECT_LE(maxDifference(decoded->pixels(), rgbx), 8);  // pixels stay as stored, not turned
}

TEST(UIImageCodec, JpegDropsAlphaAgainstBlack) {
    const UIImagePtr halfRed = folivo::test::solidImage(16, 16, {255, 0, 0, 128}, CGImagePixelFormat::RGBA);
    const UIImagePtr decoded = UIImage::imageWithData(UIImageJPEGRepresentation(halfRed, 1.0));
    ASSERT_TRUE(decoded);
    const cv::Vec4b p = decoded->pixels().at<cv::Vec4b>(8, 8);
    // Red 255 at alpha 128, composited over black, comes out near 128 in the first channel and
    // near 0 in the second, within JPEG's loss.
    EXPECT_NEAR(p[0], 128, 3);
    EXPECT_NEAR(p[1], 0, 3);
}

TEST(UIImageCodec, ReadsTheExifOrientationFlagWithoutTurningPixels) {
    const Bytes plain = encodeWithOpenCV(".jpg", gradientBGR(40, 30));
    // Indexed by the EXIF value minus one, so expected[5] is the orientation for EXIF value 6.
    const UIImageOrientation expected[] = {UIImageOrientation::Up,           UIImageOrientation::UpMirrored,
                                           UIImageOrientation::Down,         UIImageOrientation::DownMirrored,
                                           UIImageOrientation::LeftMirrored, UIImageOrientation::Right,
                                           UIImageOrientation::RightMirrored, UIImageOrientation::Left};
    for (unsigned exif = 1; exif <= 8; ++exif) {
        const UIImagePtr image = UIImage::imageWithData(withLittleEndianExif(plain, exif));
        ASSERT_TRUE(image) << exif;
        EXPECT_EQ(image->imageOrientation(), expected[exif - 1]) << exif;
        EXPECT_EQ(image->pixels().cols, 40);
        // Values 5 to 8 swap width and height in the point size, while the stored pixels keep
        // their 40 columns.
        EXPECT_EQ(image->size(), exif >= 5 ? CGSizeMake(30, 40) : CGSizeMake(40, 30)) << exif;
    }
    // An orientation value outside 1..8 means nothing.
    EXPECT_EQ(UIImage::imageWithData(withLittleEndianExif(plain, 9))->imageOrientation(), UIImageOrientation::Up);
}

TEST(UIImageCodec, TiffDecodesWithItsOrientationTag) {
    cv::Mat grey(5, 7, CV_8UC1);
    for (int i = 0; i < 35; ++i) grey.data[i] = static_cast<std::uint8_t>(i * 7);
    // 7 columns by 5 rows with orientation value 6 are read as Right, so the point size turns to 5
    // × 7 while the pixels match grey unturned.
    const UIImagePtr image = UIImage::imageWithData(greyTiff(grey, 6));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelFormat(), CGImagePixelFormat::Gray);
    EXPECT_TRUE(samePixels(image->pixels(), grey));
    EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(image->size(), CGSizeMake(5, 7));

    // Colour and 16-bit files, as another program writes them.
    const cv::Mat bgr = gradientBGR(9, 4);
    const UIImagePtr colour = UIImage::imageWithData(encodeWithOpenCV(".tiff", bgr));
    ASSERT_TRUE(colour);
    cv::Mat expected;
    cv::cvtColor(bgr, expected, cv::COLOR_BGR2RGBA);
    EXPECT_EQ(colour->pixelFormat(), CGImagePixelFormat::RGBX);
    EXPECT_TRUE(samePixels(colour->pixels(), expected));

    // 257 * 200 = 51400. Reduced to 8 bits it must give 200, which both keeping the high byte and
    // dividing by 257 produce.
    cv::Mat deep(3, 3, CV_16UC1, cv::Scalar(257 * 200));
    const UIImagePtr reduced = UIImage::imageWithData(encodeWithOpenCV(".tiff", deep));
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->pixels().at<std::uint8_t>(1, 1), 200);
}

TEST(UIImageCodec, HeaderGivesThePixelSizeWithoutDecoding) {
    const Bytes jpeg = withLittleEndianExif(encodeWithOpenCV(".jpg", gradientBGR(300, 200)), 6);
    // Cut right after the frame header: nothing decodable is left, the size still is.
    std::size_t sof = 2;
    while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    // The frame header holds the marker, two length bytes, precision, height, width and the
    // component count. sof + 12 keeps all of these and cuts inside the first component entry; the
    // search starts past the two-byte start marker.
    const Bytes headOnly(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof + 12));
    const auto header = UIImageReadFileHeader(headOnly);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, UIImageFileType::JPEG);
    EXPECT_EQ(header->pixelWidth, 300u);
    EXPECT_EQ(header->pixelHeight, 200u);
    // EXIF value 6 gives Right here too, read from the header alone.
    EXPECT_EQ(header->orientation, UIImageOrientation::Right);

    const Bytes png = encodeWithOpenCV(".png", gradientBGR(17, 9));
    // The first 33 bytes are the PNG signature and the whole IHDR chunk, which is enough for the
    // size.
    const auto pngHeader = UIImageReadFileHeader(std::span(png).first(33));
    ASSERT_TRUE(pngHeader);
    EXPECT_EQ(pngHeader->type, UIImageFileType::PNG);
    EXPECT_EQ(pngHeader->pixelWidth, 17u);
    EXPECT_EQ(pngHeader->pixelHeight, 9u);

    folivo::test::TempDir dir;
    const auto path = dir.path() / "page.tif";
    // A stored size of 11 × 6 with orientation value 8; the header reports pixel sizes unturned
    // and the orientation as Left.
    const Bytes tiff = greyTiff(cv::Mat(6, 11, CV_8UC1, cv::Scalar(9)), 8);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
    const auto tiffHeader = UIImageReadFileHeaderAtPath(path);
    ASSERT_TRUE(tiffHeader);
    EXPECT_EQ(tiffHeader->type, UIImageFileType::TIFF);
    EXPECT_EQ(tiffHeader->pixelWidth, 11u);
    EXPECT_EQ(tiffHeader->pixelHeight, 6u);
    EXPECT_EQ(tiffHeader->orientation, UIImageOrientation::Left);

    EXPECT_FALSE(UIImageReadFileHeaderAtPath(dir.path() / "missing.jpg"));
    // Neither a missing path nor a GIF signature gives a header.
    EXPECT_FALSE(UIImageReadFileHeader(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}));
}

TEST(UIImageCodec, FilesRoundTripThroughDisk) {
    folivo::test::TempDir dir;
    const UIImagePtr image = patternImage(20, 10);
    const Bytes png = UIImagePNGRepresentation(image);
    std::ofstream(dir.path() / "a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // patternImage is written as PNG bytes to disk and must load back by path with the same
    // pixels.
    const UIImagePtr loaded = UIImage::imageWithContentsOfFile(dir.path() / "a.png");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(samePixels(loaded->pixels(), image->pixels()));

    LogCapture log;
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(dir.path() / "missing.png"));
    // A directory is a path that exists but is not a readable image file; each of the two failures
    // adds exactly one log line.
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(dir.path()));
    EXPECT_EQ(log.lines().size(), 2u);
}

// Every cut of a valid file, and damaged bytes, give no image and a log line, never a crash.
TEST(UIImageCodec, TruncatedAndCorruptFilesGiveNoImage) {
    const Bytes files[] = {
        encodeWithOpenCV(".jpg", gradientBGR(32, 24)),
        encodeWithOpenCV(".png", gradientBGR(32, 24)),
        encodeWithOpenCV(".tiff", gradientBGR(32, 24)),
        withLittleEndianExif(encodeWithOpenCV(".jpg", gradientBGR(16, 16)), 3),
    };
    LogCapture log;
    for (const Bytes& file : files) {
        ASSERT_TRUE(UIImage::imageWithData(file));
        // The step grows with the cut, 1 + cut / 16. Every length up to 16 is tried, then for
        // example 32 steps to 35, so large files stay quick while short cuts are all covered.
        for (std::size_t cut = 0; cut + 1 < file.size(); cut += 1 + cut / 16) {
            const std::size_t before = log.lines().size();
            EXPECT_FALSE(UIImage::imageWithData(std::span(file).first(cut))) << "cut at " << cut << " of " << file.size();
            // Each refusal must log something new, not just return null.
            EXPECT_GT(log.lines().size(), before);
        }
    }
    // Flipped bytes anywhere may still decode (as a damaged picture) or be refused, but never crash.
    std::mt19937 random(7);
    for (const Bytes& file : files) {
        for (int round = 0; round < 200; ++round) {
            Bytes damaged = file;
            // XOR with a value from 1 to 255 always changes the chosen byte, though two of the
            // four picks may land on the same byte.
            for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            const UIImagePtr image = UIImage::imageWithData(damaged);
            if (image) {
                EXPECT_FALSE(image->pixels().empty());
            }
        }
    }
    EXPECT_FALSE(UIImage::imageWithData(Bytes{}));
    EXPECT_FALSE(UIImage::imageWithData(Bytes(100, 0xFF)));
}

// Overwrites the IHDR width and height, stored big-endian at offsets 16 and 20 after the 8-byte
// signature, the chunk length and the chunk type. The chunk's CRC is left as it was written.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = encodeWithOpenCV(".png", cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)));
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    return png;
}

// Finds the first baseline frame header and overwrites its height, then its width, each
// big-endian, after the marker, length and precision bytes.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = encodeWithOpenCV(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)));
    std::size_t sof = 2;
    while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    jpeg[sof + 5] = height >> 8;
    jpeg[sof + 6] = height & 0xFF;
    jpeg[sof + 7] = width >> 8;
    jpeg[sof + 8] = width & 0xFF;
    return jpeg;
}

TEST(UIImageCodec, SizesBeyondTheLimitsAreRefusedFromTheHeader) {
    // 10001 × 10000 is 100,010,000 pixels. Every file must be refused with exactly one log line,
    // and that line names the size limits only for the cases marked not allowed.
    const struct { Bytes file; bool allowed; } cases[] = {
        {pngClaiming(32768, 1), false},           // one side too long
        {pngClaiming(10001, 10000), false},       // just over 100 megapixels
        {pngClaiming(0xFFFFFFFF, 0xFFFFFFFF), false},
        {jpegClaiming(65535, 65535), false},
        {jpegClaiming(100, 0), false},            // height left for later: nothing to check, refused
        {pngClaiming(32767, 1), true},            // allowed by the limits, refused as damaged data
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(UIImage::imageWithData(c.file));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].find("size limits") != std::string::npos, !c.allowed) << log.lines()[0];
    }
    // The header reader still reports a zero height; only decoding refuses it.
    const auto header = UIImageReadFileHeader(jpegClaiming(100, 0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelHeight, 0u);
}

TEST(UIImageCodec, NullImagesEncodeToNothing) {
    EXPECT_TRUE(UIImageJPEGRepresentation(nullptr, 0.75).empty());
    EXPECT_TRUE(UIImagePNGRepresentation(nullptr).empty());
    EXPECT_FALSE(UIImage::imageWithCGImage(nullptr));
}

// Bitwise, reflected CRC-32 as PNG chunks carry it, starting from all ones and inverted at the
// end. 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
// XORed in only in that case.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A small PNG with a second, well-formed IHDR chunk claiming another size right after the first.
Bytes pngWithSecondHeader(std::uint32_t width, std::uint32_t height) {
    Bytes png = encodeWithOpenCV(".png", cv::Mat(4, 4, CV_8UC1, cv::Scalar(7)));
    // Copies bytes 8 to 32, the 25-byte IHDR chunk of 4 length, 4 type, 13 data and 4 CRC bytes;
    // width and height sit at chunk offsets 8 and 12.
    Bytes chunk(png.begin() + 8, png.begin() + 33);  // length, "IHDR", 13 bytes, CRC
    for (int i = 0; i < 4; ++i) {
        chunk[8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        chunk[12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers the type and the data, 4 + 13 = 17 bytes from offset 4, and is stored
    // big-endian at offset 21, so the copy is a well-formed chunk.
    const std::uint32_t crc = crc32(chunk.data() + 4, 17);
    for (int i = 0; i < 4; ++i) chunk[21 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    // Inserted at offset 33, right after the original IHDR.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// A small JPEG with a second frame header claiming another size right after the first.
Bytes jpegWithSecondFrameHeader(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = encodeWithOpenCV(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(7)));
    std::size_t sof = 2;
    while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    // The length counts its own two bytes but not the marker, so the segment spans sof + 2 +
    // length bytes.
    const std::size_t length = static_cast<std::size_t>(jpeg[sof + 2] << 8 | jpeg[sof + 3]);
    Bytes second(jpeg.begin() + static_cast<std::ptrdiff_t>(sof), jpeg.begin() + static_cast<std::ptrdiff_t>(sof + 2 + length));
    // Offsets into the copy match jpegClaiming's: height at 5 and 6, width at 7 and 8.
    second[5] = height >> 8;
    second[6] = height & 0xFF;
    second[7] = width >> 8;
    second[8] = width & 0xFF;
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(sof + 2 + length), second.begin(), second.end());
    return jpeg;
}

// A file may name its size twice. Whichever one the decoder goes by is the one held to the limits:
// the file is refused before its pixels are allocated (20000 x 20000 would take gigabytes and
// seconds), never decoded at a size the check did not see.
TEST(UIImageCodec, ASizeNamedTwiceCannotSlipPastTheLimits) {
    const Bytes strip(100 * 100, 0x80);
    // Width and height each appear twice, first as four-byte values of 20000 and then as two-byte
    // values of 100; the strip holds only 100 × 100 bytes.
    const Bytes tiffBigFirst = tiffWithEntries({{256, 4, 20000}, {257, 4, 20000}, {256, 3, 100}, {257, 3, 100},
                                                {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, 0}, {277, 3, 1},
                                                {278, 3, 100}, {279, 4, 100 * 100}},
                                               strip);
    const auto header = UIImageReadFileHeader(tiffBigFirst);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 20000u);  // as the decoder reads it
    EXPECT_EQ(header->pixelHeight, 20000u);

    // Refused from the header, or by a decoder that will not read a second frame or image header.
    const struct { const char* name; Bytes file; const char* why; } cases[] = {
        {"TIFF, large size first", tiffBigFirst, "size limits"},
        {"PNG, large size second", pngWithSecondHeader(20000, 20000), "could not be decoded"},
        {"JPEG, large size second", jpegWithSecondFrameHeader(20000, 20000), "could not be decoded"},
    };
    // Each file must be refused with a single log line that names the expected reason.
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(UIImage::imageWithData(c.file)) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_NE(log.lines()[0].find(c.why), std::string::npos) << c.name << ": " << log.lines()[0];
    }
}

}  // namespace

namespace {

// Decoded straight into R, G, B, X (or grey), a JPEG gives exactly the pixels of OpenCV's decoder
// followed by the conversion the images used to go through: progressive files, restart markers,
// grey files and odd or one-pixel sizes.
TEST(UIImageCodec, JpegPixelsAreThoseOfOpenCVsDecoder) {
    struct Case {
        const char* name;
        cv::Mat picture;
        std::vector<int> params;
    };
    cv::Mat noisy(97, 131, CV_8UC3), grey(61, 45, CV_8UC1), thin(300, 1, CV_8UC3);
    cv::RNG(5).fill(noisy, cv::RNG::UNIFORM, 0, 256);
    cv::RNG(6).fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::RNG(7).fill(thin, cv::RNG::UNIFORM, 0, 256);
    const Case cases[] = {
        {"4:2:0 odd size", noisy, {cv::IMWRITE_JPEG_QUALITY, 90}},
        {"smooth", gradientBGR(64, 48), {cv::IMWRITE_JPEG_QUALITY, 100}},
        {"restart markers", noisy, {cv::IMWRITE_JPEG_RST_INTERVAL, 3}},
        {"progressive", noisy, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"grey", grey, {}},
        {"one pixel wide", thin, {}},
    };
    for (const Case& c : cases) {
        Bytes jpeg;
        ASSERT_TRUE(cv::imencode(".jpg", c.picture, jpeg, c.params)) << c.name;
        // IMREAD_UNCHANGED keeps grey files single-channel. Three-channel results are converted
        // from OpenCV's BGR order to R, G, B and a fourth channel set to 255.
        const cv::Mat reference = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
        cv::Mat expected = reference;
        if (reference.channels() == 3) cv::cvtColor(reference, expected, cv::COLOR_BGR2RGBA);
        const UIImagePtr image = UIImage::imageWithData(jpeg);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixelFormat(), reference.channels() == 1 ? CGImagePixelFormat::Gray : CGImagePixelFormat::RGBX) << c.name;
        ASSERT_EQ(image->pixels().size(), expected.size()) << c.name;
        ASSERT_EQ(image->pixels().type(), expected.type()) << c.name;
        // NORM_INF gives the largest per-element gap, so 0 means every byte matches.
        EXPECT_EQ(cv::norm(image->pixels(), expected, cv::NORM_INF), 0) << c.name;
    }
}

// A reduced decode keeps at least the asked-for longer side, at libjpeg's halvings (rounded up),
// and keeps the orientation flag; what is already small enough is decoded whole.
TEST(UIImageCodec, ReducedJpegDecodingKeepsTheLongerSideAsked) {
    // Stored as 1001 × 600 with EXIF value 6. The reduction works on the stored pixels, while the
    // flag stays Right.
    const Bytes jpeg = withLittleEndianExif(encodeWithOpenCV(".jpg", gradientBGR(1001, 600)), 6);
    struct Case {
        std::uint32_t minimumLongSide;
        int width, height;
    };
    // For 501, half gives ceil(1001/2) = 501 and 300. For 200, a quarter gives 251 and 150,
    // because an eighth, 126, would fall short. 126 and 125 both give an eighth, ceil(1001/8) =
    // 126 and 75. 0 and 2000 decode the whole image.
    for (const Case c : {Case{0, 1001, 600}, Case{1001, 1001, 600}, Case{501, 501, 300}, Case{200, 251, 150},
                         Case{126, 126, 75}, Case{125, 126, 75}, Case{2000, 1001, 600}}) {
        const UIImagePtr image = UIImageDecodeReducedToFit(jpeg, c.minimumLongSide);
        ASSERT_TRUE(image) << c.minimumLongSide;
        EXPECT_EQ(image->pixels().cols, c.width) << c.minimumLongSide;
        EXPECT_EQ(image->pixels().rows, c.height) << c.minimumLongSide;
        EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Right);
    }
    const Bytes png = encodeWithOpenCV(".png", gradientBGR(400, 300));
    // A PNG is decoded whole whatever is asked, so 400 columns come back for a request of 50.
    const UIImagePtr whole = UIImageDecodeReducedToFit(png, 50);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixels().cols, 400);
    LogCapture log;
    Bytes cut = jpeg;
    // Half a JPEG must be refused by the reduced path as well.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(UIImageDecodeReducedToFit(cut, 100));
}

}  // namespace
