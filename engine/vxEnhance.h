#pragma once
// Image type (grey or colour document) and the black-and-white and colour enhancements.

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "engine/vxTypes.h"

namespace vx {

using Histogram = std::array<int32_t, 256>;
// Maps a sample value to its stretched value.
using StretchTable = std::array<uint8_t, 256>;

// 1 (low chroma) or 3 (colour) for an 8-bit 3-channel B, G, R image or 4-channel R, G, B, X
// pixels. An empty image has no chroma to measure and counts as colour.
ImageType detectImageType(const cv::Mat& image);
ImageType classifyImageType(const cv::Mat& image);

// Over a 3-channel Y, Cr, Cb image: whether the mean deviations of Cr and Cb add up to less
// than 7.65.
bool isLowChroma(const cv::Mat& ycrcb);

// A new image of the same size: 1 channel for type 1 (black and white), 3 channels for any other
// type (colour), or 4 for colour R, G, B, X pixels (the fourth byte comes out 255; the colours are
// those of the B, G, R path). The channel count of `image` must match; a mismatch is a programming error and
// throws std::invalid_argument. Throws Exception(kErrorImageTooLarge) beyond the size limits.
cv::Mat createEnhancedImage(const cv::Mat& image, ImageType type);

void enhanceImage(const cv::Mat& source, cv::Mat& destination, ImageType type);
void enhanceBlackAndWhite(const cv::Mat& source, const cv::Mat& small, cv::Mat& destination);
void enhanceColor(const cv::Mat& source, const cv::Mat& small, cv::Mat& destination);

// Histogram of one channel of an 8-bit image.
Histogram histogramOf(const cv::Mat& image, int channel);

// Saturation and value tables of the colour enhancement, from the HSV conversion of the small copy.
void colorStretchTables(const cv::Mat& small, StretchTable& S, StretchTable& V);

// The first bin at which the running count reaches trunc(total * fraction), else 0.
int histogramPercentile(const Histogram& histogram, int total, float fraction);

// Spreads lo .. hi so that the result reaches at least 38 and 216.
StretchTable buildStretchTable(int lo, int hi);

// The nearest-neighbour copy with the longer side 256 on which the statistics are taken
// (never smaller than 1 x 1 for a non-empty image).
cv::Mat createSmallCopy(const cv::Mat& image);

// The colour enhancement of one pixel: value through V, saturation through S, hue kept. This is
// the rule; the image loop computes the same bytes through tables.
void enhanceColorPixel(uint8_t& b, uint8_t& g, uint8_t& r, const StretchTable& S, const StretchTable& V);

}  // namespace vx
