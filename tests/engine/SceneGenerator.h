#pragma once
// Synthetic photos of a page: a paper sheet with text-like texture placed through a known
// homography on a textured background, with lighting falloff, blur, sensor noise and JPEG
// compression. Deterministic for a given seed.

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace folivo::test {

enum class SceneBackground { Plain, Wood, Cloth, Noise };

struct SceneOptions {
    cv::Size size{1024, 768};
    // The page's corners in scene pixels, clockwise from the top-left.
    std::array<cv::Point2f, 4> corners{};
    cv::Size pageSize{600, 800};  // resolution of the page texture
    uint32_t seed = 1;
    SceneBackground background = SceneBackground::Wood;
    cv::Scalar backgroundColor{60, 80, 110};  // B, G, R
    cv::Scalar paperColor{236, 240, 242};     // B, G, R
    bool colourPage = false;       // coloured headings and a colour picture on the page
    double lightFalloff = 0.0;     // 0 .. 1: share of brightness lost across the picture
    double blurSigma = 0.0;
    double noiseSigma = 0.0;
    int jpegQuality = 0;           // 0 leaves the picture uncompressed
};

struct Scene {
    cv::Mat image;  // 8-bit B, G, R
    std::array<cv::Point2f, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
};

// The page alone, upright.
cv::Mat renderPage(cv::Size size, uint32_t seed, bool colour, cv::Scalar paperColor);

Scene generateScene(const SceneOptions& options);

// A varied but detectable placement and photo condition for the given seed: the page covers
// about half of the picture around its centre, tilted and seen in perspective.
SceneOptions randomSceneOptions(uint32_t seed, cv::Size size);

// Corners centred in the picture: a page of the given size turned by `degrees` and with its
// top edge `topShrink` (share of its width) shorter than the bottom, as a camera leaning back.
std::array<cv::Point2f, 4> placePage(cv::Size size, cv::Size2f page, double degrees, double topShrink);

}  // namespace folivo::test
