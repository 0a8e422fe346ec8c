#include "engine/vxEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"

namespace vx {

namespace {

constexpr int kBlockSide = 50;
// A block's percentile is counted against a full block, so that an edge block of fewer than
// 1500 pixels never reaches it and takes all of its pixels as background.
constexpr int kBlockPixels = kBlockSide * kBlockSide;

StretchTable stretchFromHistogram(const Histogram& histogram, int total) {
    const int lo = histogramPercentile(histogram, total, 0.01f);
    const int hi = histogramPercentile(histogram, total, 0.99f);
    return buildStretchTable(lo, hi);
}

// Per pair of brightest mx and darkest mn: the new value of the darkest channel (lowNew) and
// the span up to the new brightest (vNew - lowNew). Every channel c of the pixel then becomes
// lowNew + (c - mn) * span / (mx - mn): the brightest gets vNew, the darkest lowNew and the middle
// one midNew, also when two channels tie; for mx == mn the pair holds (V[mx], 0). This is the rule
// of enhanceColorPixel without its branches and with the divisions turned into table look-ups.
struct ColorTables {
    std::vector<uint8_t> low;   // [mx * 256 + mn]
    std::vector<uint8_t> span;  // [mx * 256 + mn]
    // floor(n / d) == (n * reciprocal[d]) >> 32 for every n below 2^16 and d in 1 .. 255;
    // reciprocal[0] = 0 serves the flat pixels, whose span is 0.
    std::array<uint64_t, 256> reciprocal{};
};

ColorTables buildColorTables(const StretchTable& S, const StretchTable& V) {
    ColorTables t;
    t.low.assign(256 * 256, 0);
    t.span.assign(256 * 256, 0);
    for (int mx = 0; mx < 256; ++mx) {
        const int vNew = V[mx];
        t.low[mx * 256 + mx] = static_cast<uint8_t>(vNew);
        for (int mn = 0; mn < mx; ++mn) {
            const int s = 255 * (mx - mn) / mx;
            const int sNew = S[s];
            const int lowNew = vNew - vNew * sNew / 255;
            t.low[mx * 256 + mn] = static_cast<uint8_t>(lowNew);
            t.span[mx * 256 + mn] = static_cast<uint8_t>(vNew - lowNew);
        }
    }
    for (uint64_t d = 1; d < 256; ++d)
        t.reciprocal[d] = ((uint64_t{1} << 32) + d - 1) / d;
    return t;
}

// The rule treats the three colour channels alike, so it runs on B, G, R and on R, G, B, X pixels
// (whose fourth byte comes out 255) the same way, reading the source and writing the destination
// in one pass.
template <int Channels>
void enhanceColorRows(const cv::Mat& source, cv::Mat& destination, const ColorTables& t, int begin, int end) {
    for (int y = begin; y < end; ++y) {
        const uint8_t* s = source.ptr<uint8_t>(y);
        uint8_t* p = destination.ptr<uint8_t>(y);
        for (int x = 0; x < source.cols; ++x, s += Channels, p += Channels) {
            const uint32_t b = s[0], g = s[1], r = s[2];
            const uint32_t mx = std::max(b, std::max(g, r));
            const uint32_t mn = std::min(b, std::min(g, r));
            const uint32_t pair = mx * 256 + mn;
            const uint64_t low = t.low[pair];
            const uint64_t factor = t.span[pair] * t.reciprocal[mx - mn];
            p[0] = static_cast<uint8_t>(low + (((b - mn) * factor) >> 32));
            p[1] = static_cast<uint8_t>(low + (((g - mn) * factor) >> 32));
            p[2] = static_cast<uint8_t>(low + (((r - mn) * factor) >> 32));
            if constexpr (Channels == 4)
                p[3] = 255;
        }
    }
}

// The small copy in B, G, R, whatever the layout of the picture it was taken from.
cv::Mat smallCopyInBGR(const cv::Mat& small) {
    if (small.channels() != 4)
        return small;
    cv::Mat bgr;
    cv::cvtColor(small, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
}

void stretchRow(const uint8_t* __restrict source, uint8_t* __restrict destination, int n,
                const StretchTable& table) {
    for (int x = 0; x < n; ++x)
        destination[x] = table[source[x]];
}

// Pixels brighter than 0.8 of their background are paper.
void whitenRow(uint8_t* __restrict pixels, const uint8_t* __restrict background, int n) {
    for (int x = 0; x < n; ++x)
        pixels[x] = 255 * pixels[x] > 204 * background[x] ? uint8_t{255} : pixels[x];
}

// Background brightness of one 50 x 50 block: the mean of its brightest 40 %, at least 100.
uint8_t blockBackground(const cv::Mat& image, const cv::Rect& block) {
    Histogram histogram{};
    for (int y = block.y; y < block.y + block.height; ++y) {
        const uint8_t* row = image.ptr<uint8_t>(y);
        for (int x = block.x; x < block.x + block.width; ++x)
            ++histogram[row[x]];
    }
    const int p = histogramPercentile(histogram, kBlockPixels, 0.6f);
    float weighted = 0.0f;
    float count = 0.0f;
    for (int v = p; v < 256; ++v) {
        weighted += static_cast<float>(v * histogram[v]);
        count += static_cast<float>(histogram[v]);
    }
    float mean = weighted / count;
    if (mean < 100.0f)
        mean = 100.0f;
    return static_cast<uint8_t>(static_cast<int>(mean));
}

}  // namespace

Histogram histogramOf(const cv::Mat& image, int channel) {
    Histogram histogram{};
    const int channels = image.channels();
    for (int y = 0; y < image.rows; ++y) {
        const uint8_t* row = image.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            ++histogram[row[x * channels + channel]];
    }
    return histogram;
}

void colorStretchTables(const cv::Mat& small, StretchTable& S, StretchTable& V) {
    cv::Mat hsv;
    cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
    const int total = static_cast<int>(small.total());
    S = stretchFromHistogram(histogramOf(hsv, 1), total);
    V = stretchFromHistogram(histogramOf(hsv, 2), total);
}

ImageType detectImageType(const cv::Mat& image) { return classifyImageType(image); }

ImageType classifyImageType(const cv::Mat& image) {
    if (image.type() != CV_8UC3 && image.type() != CV_8UC4)
        throw std::invalid_argument("classifyImageType: an 8-bit 3- or 4-channel image is expected");
    if (image.empty())
        return kImageTypeColor;
    cv::Mat ycrcb;
    cv::cvtColor(smallCopyInBGR(createSmallCopy(image)), ycrcb, cv::COLOR_BGR2YCrCb);
    return isLowChroma(ycrcb) ? kImageTypeLowChroma : kImageTypeColor;
}

bool isLowChroma(const cv::Mat& ycrcb) {
    const auto n = static_cast<float>(ycrcb.total());
    float sumCr = 0.0f, sumCb = 0.0f;
    for (int y = 0; y < ycrcb.rows; ++y) {
        const uint8_t* p = ycrcb.ptr<uint8_t>(y);
        for (int x = 0; x < ycrcb.cols; ++x, p += 3) {
            sumCr += static_cast<float>(p[1]);
            sumCb += static_cast<float>(p[2]);
        }
    }
    const float meanCr = sumCr / n;
    const float meanCb = sumCb / n;
    float deviationCr = 0.0f, deviationCb = 0.0f;
    for (int y = 0; y < ycrcb.rows; ++y) {
        const uint8_t* p = ycrcb.ptr<uint8_t>(y);
        for (int x = 0; x < ycrcb.cols; ++x, p += 3) {
            deviationCr += std::fabs(static_cast<float>(p[1]) - meanCr);
            deviationCb += std::fabs(static_cast<float>(p[2]) - meanCb);
        }
    }
    return deviationCr / n + deviationCb / n < 7.65f;
}

int histogramPercentile(const Histogram& histogram, int total, float fraction) {
    const auto target = static_cast<int>(static_cast<float>(total) * fraction);
    int running = 0;
    for (int bin = 0; bin < 256; ++bin) {
        running += histogram[bin];
        if (running >= target)
            return bin;
    }
    return 0;
}

StretchTable buildStretchTable(int lo, int hi) {
    const int outLo = std::min(38, lo);
    const int outHi = std::max(216, hi);
    StretchTable table{};
    for (int i = 0; i < 256; ++i) {
        if (i <= lo)
            table[i] = static_cast<uint8_t>(outLo);
        else if (i >= hi)
            table[i] = static_cast<uint8_t>(outHi);
        else
            table[i] = static_cast<uint8_t>(static_cast<int>(
                static_cast<float>((i - lo) * (outHi - outLo)) / static_cast<float>(hi - lo) +
                static_cast<float>(outLo)));
    }
    return table;
}

cv::Mat createSmallCopy(const cv::Mat& image) {
    const ScaledSize scaled = computeScaledSize(image.cols, image.rows);
    cv::Mat small;
    cv::resize(image, small, cv::Size(std::max(1, scaled.width), std::max(1, scaled.height)), 0, 0,
               cv::INTER_NEAREST);
    return small;
}

cv::Mat createEnhancedImage(const cv::Mat& image, ImageType type) {
    // Colour pages may also come as R, G, B, X pixels, which they keep.
    const int outputChannels = type == kImageTypeLowChroma ? 1 : image.channels() == 4 ? 4 : 3;
    if (image.channels() != outputChannels)
        throw std::invalid_argument("img->nChannels == outputChannels");
    if (image.depth() != CV_8U)
        throw std::invalid_argument("createEnhancedImage: an 8-bit image is expected");
    checkImageSize(image.cols, image.rows);
    cv::Mat destination(image.size(), CV_8UC(outputChannels));
    if (!image.empty())
        enhanceImage(image, destination, type);
    return destination;
}

void enhanceImage(const cv::Mat& source, cv::Mat& destination, ImageType type) {
    const cv::Mat small = createSmallCopy(source);
    if (type == kImageTypeLowChroma)
        enhanceBlackAndWhite(source, small, destination);
    else
        enhanceColor(source, small, destination);
}

void enhanceBlackAndWhite(const cv::Mat& source, const cv::Mat& small, cv::Mat& destination) {
    const StretchTable table = stretchFromHistogram(histogramOf(small, 0), static_cast<int>(small.total()));
    const int W = source.cols;
    const int H = source.rows;
    destination.create(source.size(), CV_8UC1);

    const int blockRows = static_cast<int>(std::ceil(static_cast<float>(H) / static_cast<float>(kBlockSide)));
    const int blockColumns = static_cast<int>(std::ceil(static_cast<float>(W) / static_cast<float>(kBlockSide)));
    cv::Mat background(source.size(), CV_8UC1);

    // Block rows are independent: each stretches its own pixels, then measures its blocks.
    cv::parallel_for_(cv::Range(0, blockRows), [&table, &source, &destination, &background, W, H,
                                                blockColumns](const cv::Range& range) {
        for (int by = range.start; by < range.end; ++by) {
            const int y0 = by * kBlockSide;
            const int y1 = std::min(y0 + kBlockSide, H);
            for (int y = y0; y < y1; ++y)
                stretchRow(source.ptr<uint8_t>(y), destination.ptr<uint8_t>(y), W, table);
            for (int bx = 0; bx < blockColumns; ++bx) {
                const int x0 = bx * kBlockSide;
                const cv::Rect block(x0, y0, std::min(kBlockSide, W - x0), y1 - y0);
                const uint8_t value = blockBackground(destination, block);
                for (int y = y0; y < y1; ++y)
                    std::memset(background.ptr<uint8_t>(y) + x0, value, static_cast<size_t>(block.width));
            }
        }
    });

    cv::GaussianBlur(background, background, cv::Size(11, 11), 0, 0, cv::BORDER_REPLICATE);

    cv::parallel_for_(cv::Range(0, H), [&destination, &background, W](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y)
            whitenRow(destination.ptr<uint8_t>(y), background.ptr<uint8_t>(y), W);
    });
}

void enhanceColor(const cv::Mat& source, const cv::Mat& small, cv::Mat& destination) {
    if ((source.type() != CV_8UC3 && source.type() != CV_8UC4) || small.type() != source.type())
        throw std::invalid_argument("enhanceColor: 8-bit B, G, R or R, G, B, X pictures are expected");
    StretchTable S{}, V{};
    colorStretchTables(smallCopyInBGR(small), S, V);
    destination.create(source.size(), source.type());
    const ColorTables tables = buildColorTables(S, V);
    cv::parallel_for_(cv::Range(0, source.rows), [&](const cv::Range& range) {
        if (source.channels() == 4)
            enhanceColorRows<4>(source, destination, tables, range.start, range.end);
        else
            enhanceColorRows<3>(source, destination, tables, range.start, range.end);
    });
}

void enhanceColorPixel(uint8_t& b, uint8_t& g, uint8_t& r, const StretchTable& S, const StretchTable& V) {
    const int mx = std::max(b, std::max(g, r));
    const int mn = std::min(b, std::min(g, r));
    const int vNew = V[mx];
    if (mx == mn) {
        b = g = r = static_cast<uint8_t>(vNew);
        return;
    }
    const int s = 255 * (mx - mn) / mx;
    const int sNew = S[s];
    const int lowNew = vNew - vNew * sNew / 255;
    const int midNew = (b + g + r - mx - 2 * mn) * (vNew - lowNew) / (mx - mn) + lowNew;
    const auto v8 = static_cast<uint8_t>(vNew);
    const auto low8 = static_cast<uint8_t>(lowNew);
    const auto mid8 = static_cast<uint8_t>(midNew);
    if (r == mx) {
        r = v8;
        if (g < b) {
            b = mid8;
            g = low8;
        } else {
            g = mid8;
            b = low8;
        }
    } else if (b == mx) {
        b = v8;
        if (g < r) {
            r = mid8;
            g = low8;
        } else {
            g = mid8;
            r = low8;
        }
    } else {
        g = v8;
        if (b < r) {
            r = mid8;
            b = low8;
        } else {
            b = mid8;
            r = low8;
        }
    }
}

}  // namespace vx
