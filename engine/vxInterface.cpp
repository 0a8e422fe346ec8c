/*
 * Bridges platform pixels and the engine's page search. It checks image sizes and works out the
 * 256-pixel small picture, then samples a grey copy of it by nearest neighbour and passes that
 * buffer to the line search. The found corners are scaled back to full size; the fallback corners,
 * used when the picture is too thin or no page is found, go through the same scaling. The
 * conversions between grey, B, G, R and R, G, B, X pixels check depth and channel count first and
 * throw std::invalid_argument on anything else.
 */
#include "engine/vxInterface.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace vx {

namespace {

constexpr int kSmallSide = 256;

// Source index of each destination index for a nearest-neighbour stretch, computed the way
// cv::resize does for INTER_NEAREST: floor(d / (dsize / ssize)), clamped to the last pixel.
std::vector<int> nearestSourceIndices(int destination, int source) {
    std::vector<int> indices(static_cast<size_t>(destination));
    // inverse is source / destination. E.g. 1000 source columns onto 256 give 3.90625, so d = 255
    // reads column floor(996.09) = 996; the clamp keeps rounding from reaching past the last
    // pixel.
    const double inverse = 1.0 / (static_cast<double>(destination) / source);
    for (int d = 0; d < destination; ++d)
        indices[static_cast<size_t>(d)] = std::min(cvFloor(d * inverse), source - 1);
    return indices;
}

// Channels is the pixel stride and R, G, B are the byte offsets of each colour within a pixel, so
// one loop serves both B, G, R (2, 1, 0) and R, G, B, X (0, 1, 2).
template <int Channels, int R, int G, int B>
void grayRow(const uint8_t* __restrict pixels, uint8_t* __restrict gray, int n) {
    for (int x = 0; x < n; ++x, pixels += Channels)
        gray[x] = grayFromRGB(pixels[R], pixels[G], pixels[B]);
}

void requireEightBit(const cv::Mat& pixels) {
    if (pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3 && pixels.channels() != 4))
        throw std::invalid_argument("an 8-bit image of 1, 3 or 4 channels is expected");
}

}  // namespace

bool isImageSizeAllowed(int width, int height) {
    // The product is taken in 64 bits so that two sides, each within kMaxImageSide, cannot
    // overflow int before the pixel limit is checked.
    return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<int64_t>(width) * height <= kMaxImagePixels;
}

void checkImageSize(int width, int height) {
    if (!isImageSizeAllowed(width, height))
        throw Exception(kErrorImageTooLarge);
}

ScaledSize computeScaledSize(int width, int height) {
    ScaledSize out;
    // Only when both sides are 0 or less; a single zero side still scales, e.g. 300 x 0 gives 256
    // x 0.
    if (width <= 0 && height <= 0)
        return out;
    // The strict comparison sends a square to the height branch. E.g. 1000 x 750 gives scale
    // 0.256, width 256 and height trunc(192.0) = 192.
    if (width > height) {
        out.scale = static_cast<float>(kSmallSide) / static_cast<float>(width);
        out.width = kSmallSide;
        out.height = static_cast<int>(out.scale * static_cast<float>(height));
    } else {
        out.scale = static_cast<float>(kSmallSide) / static_cast<float>(height);
        out.height = kSmallSide;
        out.width = static_cast<int>(out.scale * static_cast<float>(width));
    }
    return out;
}

bool isTooSmallToSearch(int width, int height) {
    const ScaledSize scaled = computeScaledSize(width, height);
    // Both tests are needed: 1000 x 5 passes the first, but its small picture is 256 x trunc(1.28)
    // = 1.
    return std::min(width, height) < 2 || std::min(scaled.width, scaled.height) < 2;
}

ByteBuffer createScaledGrayBuffer(const cv::Mat& pixels, int w, int h) {
    requireEightBit(pixels);
    // Negative sizes are clamped to 0 and give an empty buffer rather than a huge size from the
    // size_t cast.
    ByteBuffer buffer(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0));
    if (buffer.empty() || pixels.empty())
        return buffer;
    const std::vector<int> columns = nearestSourceIndices(w, pixels.cols);
    const std::vector<int> rows = nearestSourceIndices(h, pixels.rows);
    const int channels = pixels.channels();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pixels.ptr<uint8_t>(rows[static_cast<size_t>(y)]);
        uint8_t* out = &buffer[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + static_cast<size_t>(columns[static_cast<size_t>(x)]) * channels;
            switch (channels) {
            case 1: out[x] = p[0]; break;
            // Three channels are B, G, R, so red is byte 2; four channels are R, G, B, X, with red
            // at byte 0.
            case 3: out[x] = grayFromRGB(p[2], p[1], p[0]); break;
            default: out[x] = grayFromRGB(p[0], p[1], p[2]); break;
            }
        }
    }
    return buffer;
}

Corners detectQuadrangleForImage(const cv::Mat& pixels, bool* found) {
    const int W = pixels.cols;
    const int H = pixels.rows;
    if (isTooSmallToSearch(W, H)) {
        // Nothing to search: the picture's own corners, with no division or sampling on the way.
        if (found != nullptr)
            *found = false;
        // Clamped at 0 so that a 0-wide or 0-high picture still yields non-negative corners.
        const int right = std::max(W - 1, 0);
        const int bottom = std::max(H - 1, 0);
        return {cv::Point(0, 0), cv::Point(0, bottom), cv::Point(right, 0), cv::Point(right, bottom)};
    }
    const ScaledSize scaled = computeScaledSize(W, H);
    const ByteBuffer buffer = createScaledGrayBuffer(pixels, scaled.width, scaled.height);
    return detectQuadrangleInBuffer(buffer.data(), scaled.width, scaled.height, scaled.scale, found);
}

Corners detectQuadrangleInBuffer(const uint8_t* buffer, int w, int h, float scale, bool* found) {
    Corners corners;
    // The blur reads two pixels beyond each side of the buffer, mirrored.
    const bool searched = w >= 2 && h >= 2 && detectQuadrangleCore(buffer, w, h, corners);
    if (found != nullptr)
        *found = searched;
    if (!searched) {
        const int right = std::max(w - 1, 0);
        const int bottom = std::max(h - 1, 0);
        corners = {cv::Point(0, 0), cv::Point(0, bottom), cv::Point(right, 0), cv::Point(right, bottom)};
    }
    // scale is small / full, so 1 / scale takes small coordinates back: scale 0.256 turns x = 255
    // into trunc(996.09) = 996. The fallback rectangle is scaled the same way.
    if (scale == 1.0f)
        return corners;
    return scaleQuad(corners, 1.0f / scale);
}

cv::Mat createBGRImageFromPixels(const cv::Mat& pixels) {
    requireEightBit(pixels);
    checkImageSize(pixels.cols, pixels.rows);
    // An empty source gives an empty 3-channel Mat of the same size, without calling cvtColor on
    // it.
    if (pixels.empty())
        return cv::Mat(pixels.size(), CV_8UC3);
    cv::Mat bgr;
    switch (pixels.channels()) {
    case 1: cv::cvtColor(pixels, bgr, cv::COLOR_GRAY2BGR); break;
    // Cloned, so the result never shares pixel data with the input.
    case 3: bgr = pixels.clone(); break;
    default: cv::cvtColor(pixels, bgr, cv::COLOR_RGBA2BGR); break;
    }
    return bgr;
}

cv::Mat createGrayImageFromPixels(const cv::Mat& pixels) {
    requireEightBit(pixels);
    checkImageSize(pixels.cols, pixels.rows);
    if (pixels.channels() == 1)
        return pixels.clone();
    // Written out rather than cv::cvtColor, whose vector path rounds some colours differently.
    cv::Mat gray(pixels.size(), CV_8UC1);
    const bool bgr = pixels.channels() == 3;
    cv::parallel_for_(cv::Range(0, pixels.rows), [&pixels, &gray, bgr](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            // bgr is fixed before the loop, so each row only chooses between the two
            // instantiations.
            if (bgr)
                grayRow<3, 2, 1, 0>(pixels.ptr<uint8_t>(y), gray.ptr<uint8_t>(y), pixels.cols);
            else
                grayRow<4, 0, 1, 2>(pixels.ptr<uint8_t>(y), gray.ptr<uint8_t>(y), pixels.cols);
        }
    });
    return gray;
}

cv::Mat createRGBXImageFromBGR(const cv::Mat& image) {
    if (image.type() != CV_8UC3)
        throw std::invalid_argument("createRGBXImageFromBGR: an 8-bit 3-channel image is expected");
    // Converting to RGBA fills the fourth byte with 255.
    if (image.empty())
        return cv::Mat(image.size(), CV_8UC4);
    cv::Mat rgbx;
    cv::cvtColor(image, rgbx, cv::COLOR_BGR2RGBA);
    return rgbx;
}

}  // namespace vx
