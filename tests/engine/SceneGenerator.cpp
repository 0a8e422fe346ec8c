/*
 * Renders synthetic page photos for the engine tests. renderPage draws an upright page texture;
 * generateScene lays a background from renderBackground, warps the page onto the option's corners,
 * then applies light falloff, blur, noise and JPEG in that order. randomSceneOptions draws every
 * setting from its own seeded cv::RNG and gets the corners from placePage. The background, the
 * light direction and the noise all draw from one RNG in generateScene, so changing one of them
 * shifts the draws of those that follow.
 */
#include "tests/engine/SceneGenerator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace folivo::test {

namespace {

// Plain keeps the uniform fill. The other three styles each draw their parameters from the shared
// rng first, so the choice of style changes what later draws return.
cv::Mat renderBackground(const SceneOptions& o, cv::RNG& rng) {
    cv::Mat bg(o.size, CV_8UC3, o.backgroundColor);
    switch (o.background) {
    case SceneBackground::Plain:
        break;
    case SceneBackground::Wood: {
        // Grain: slow sinusoidal bands along one direction with a little wobble.
        const double period = rng.uniform(12.0, 40.0);
        const double angle = rng.uniform(0.0, CV_PI);
        const double ca = std::cos(angle), sa = std::sin(angle);
        for (int y = 0; y < bg.rows; ++y) {
            auto* p = bg.ptr<cv::Vec3b>(y);
            for (int x = 0; x < bg.cols; ++x) {
                // t is the pixel's position along the grain direction measured in periods. The
                // inner sine, at 0.37 of that rate, bends the bands.
                const double t = (x * ca + y * sa) / period;
                // f stays between 0.6 and 1.0, so the grain only darkens the base colour.
                const double f = 0.8 + 0.2 * std::sin(t + 0.8 * std::sin(t * 0.37));
                for (int c = 0; c < 3; ++c)
                    p[x][c] = cv::saturate_cast<uint8_t>(o.backgroundColor[c] * f);
            }
        }
        break;
    }
    case SceneBackground::Cloth: {
        // cv::RNG::uniform excludes its upper bound, so a cell is 3 to 8 pixels wide.
        const int cell = rng.uniform(3, 9);
        for (int y = 0; y < bg.rows; ++y) {
            auto* p = bg.ptr<cv::Vec3b>(y);
            for (int x = 0; x < bg.cols; ++x) {
                // Integer division gives the cell's column and row; cells whose indices add up to
                // an odd number are darkened to 0.85, which makes a checkerboard.
                const double f = ((x / cell + y / cell) % 2) != 0 ? 0.85 : 1.0;
                for (int c = 0; c < 3; ++c)
                    p[x][c] = cv::saturate_cast<uint8_t>(o.backgroundColor[c] * f);
            }
        }
        break;
    }
    case SceneBackground::Noise: {
        // The noise is drawn at about one eighth of the resolution; the +1 keeps at least one row
        // and column for pictures under 8 pixels.
        cv::Mat noise(o.size.height / 8 + 1, o.size.width / 8 + 1, CV_8UC3);
        rng.fill(noise, cv::RNG::NORMAL, o.backgroundColor, cv::Scalar::all(25));
        // Bilinear upscaling turns the coarse noise into smooth blotches. The resize overwrites bg
        // completely, so the initial fill is not used here.
        cv::resize(noise, bg, o.size, 0, 0, cv::INTER_LINEAR);
        break;
    }
    }
    return bg;
}

}  // namespace

cv::Mat renderPage(cv::Size size, uint32_t seed, bool colour, cv::Scalar paperColor) {
    // The unsigned arithmetic wraps, and the mixed seed gives a different stream from
    // generateScene's RNG, which is seeded with the plain seed.
    cv::RNG rng(seed * 7919u + 17u);
    cv::Mat page(size, CV_8UC3, paperColor);
    const int margin = size.width / 10;
    // At least 6 pixels, otherwise about 45 lines per page height.
    const int lineHeight = std::max(6, size.height / 45);
    int y = margin;

    // Heading.
    const cv::Scalar ink(30, 30, 30);
    const cv::Scalar headingInk = colour ? cv::Scalar(150, 60, 20) : ink;
    cv::rectangle(page, cv::Rect(margin, y, size.width / 3, lineHeight * 3 / 2), headingInk, cv::FILLED);
    // The heading bar is one and a half lines tall, and the text starts three lines below its top.
    y += lineHeight * 3;

    const bool picture = colour;
    // On colour pages the box sits from mid-width to the right margin, one third of the way down,
    // and is one fifth of the page tall.
    const cv::Rect pictureBox(size.width / 2, size.height / 3, size.width / 2 - margin, size.height / 5);
    // Words of letter-sized marks of x-height or ascender height, so that a line of text is a
    // ragged row of short strokes rather than one long bar.
    const int xHeight = std::max(2, lineHeight / 2);
    const int letterWidth = std::max(2, lineHeight / 3);
    // Stops before a line would reach the bottom margin.
    while (y + lineHeight < size.height - margin) {
        int x = margin;
        // One line in six ends a third of the width early, like the last line of a paragraph.
        const int lineEnd = size.width - margin - (rng.uniform(0, 6) == 0 ? size.width / 3 : 0);
        while (x < lineEnd) {
            const int letters = rng.uniform(1, 9);
            for (int i = 0; i < letters && x < lineEnd; ++i) {
                // The letter width is drawn from letterWidth / 2 + 1 up to letterWidth + 1 and
                // clipped so no letter passes the line's end.
                const int width = std::min(lineEnd - x, rng.uniform(letterWidth / 2 + 1, letterWidth + 2));
                // One letter in four is an ascender at three quarters of the line height. The
                // bottoms of all letters line up at y + 3/4 lineHeight.
                const int height = rng.uniform(0, 4) == 0 ? lineHeight * 3 / 4 : xHeight;
                const cv::Rect letter(x, y + lineHeight * 3 / 4 - height, width, height);
                // A letter that touches the picture box is not drawn, yet x still advances and the
                // same draws are consumed, so the text layout does not depend on the colour flag.
                if (!(picture && (letter & pictureBox).area() > 0))
                    cv::rectangle(page, letter, ink, cv::FILLED);
                x += width + std::max(1, letterWidth / 4);
            }
            x += letterWidth * 2;
        }
        // One line in eight is followed by a blank line.
        y += lineHeight + (rng.uniform(0, 8) == 0 ? lineHeight : 0);
    }
    if (picture) {
        for (int i = 0; i < 6; ++i) {
            const cv::Scalar c(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
            const cv::Point centre(pictureBox.x + rng.uniform(0, pictureBox.width),
                                   pictureBox.y + rng.uniform(0, pictureBox.height));
            // Drawing into the box's region clips each circle to the box, and the centre is
            // shifted into region coordinates. Radii run from 5 up to half the box height.
            cv::circle(page(pictureBox), centre - pictureBox.tl(), rng.uniform(5, pictureBox.height / 2), c,
                       cv::FILLED);
        }
    }
    return page;
}

Scene generateScene(const SceneOptions& o) {
    cv::RNG rng(o.seed);
    Scene scene;
    scene.corners = o.corners;
    // The background must already be the scene's size and type, because the warp below writes into
    // this same matrix.
    scene.image = renderBackground(o, rng);

    const cv::Mat page = renderPage(o.pageSize, o.seed, o.colourPage, o.paperColor);
    // The page rectangle's corners run top-left, top-right, bottom-right, bottom-left, and the
    // option's corners are paired with them in that same order.
    const std::vector<cv::Point2f> from = {{0, 0},
                                           {static_cast<float>(o.pageSize.width), 0},
                                           {static_cast<float>(o.pageSize.width), static_cast<float>(o.pageSize.height)},
                                           {0, static_cast<float>(o.pageSize.height)}};
    const std::vector<cv::Point2f> to(o.corners.begin(), o.corners.end());
    const cv::Mat homography = cv::getPerspectiveTransform(from, to);
    // BORDER_TRANSPARENT leaves destination pixels outside the page untouched, so the background
    // shows around the page.
    cv::warpPerspective(page, scene.image, homography, o.size, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    if (o.lightFalloff > 0.0) {
        const double angle = rng.uniform(0.0, 2 * CV_PI);
        const double ca = std::cos(angle), sa = std::sin(angle);
        // span is the range of x·cos + y·sin over the picture, and origin is its smallest value at
        // a picture corner. The fraction below therefore runs from 0 to 1 across the picture: at
        // angle 0, f = 1 − falloff × x / width.
        const double span = std::abs(ca) * o.size.width + std::abs(sa) * o.size.height;
        const double origin = std::min(0.0, ca * o.size.width) + std::min(0.0, sa * o.size.height);
        for (int y = 0; y < scene.image.rows; ++y) {
            auto* p = scene.image.ptr<cv::Vec3b>(y);
            for (int x = 0; x < scene.image.cols; ++x) {
                const double f = 1.0 - o.lightFalloff * ((x * ca + y * sa - origin) / span);
                for (int c = 0; c < 3; ++c)
                    p[x][c] = cv::saturate_cast<uint8_t>(p[x][c] * f);
            }
        }
    }
    if (o.blurSigma > 0.0)
        cv::GaussianBlur(scene.image, scene.image, cv::Size(0, 0), o.blurSigma);
    if (o.noiseSigma > 0.0) {
        // Signed 16-bit pixels let negative noise survive the addition; converting back to 8 bits
        // saturates each value into 0 to 255.
        cv::Mat noise(scene.image.size(), CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(o.noiseSigma));
        cv::Mat widened;
        scene.image.convertTo(widened, CV_16SC3);
        widened += noise;
        widened.convertTo(scene.image, CV_8UC3);
    }
    if (o.jpegQuality > 0) {
        std::vector<uint8_t> bytes;
        // The encode and decode round trip only adds compression artefacts; a quality of 0 skips
        // it.
        cv::imencode(".jpg", scene.image, bytes, {cv::IMWRITE_JPEG_QUALITY, o.jpegQuality});
        scene.image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    return scene;
}

std::array<cv::Point2f, 4> placePage(cv::Size size, cv::Size2f page, double degrees, double topShrink) {
    const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
    const float hw = page.width / 2, hh = page.height / 2;
    // Each top corner moves inward by topShrink × width / 2, so the top side is width × (1 −
    // topShrink): a width of 400 with 0.1 gives a top side of 360.
    const auto inset = static_cast<float>(topShrink * page.width / 2);
    const std::array<cv::Point2f, 4> local = {cv::Point2f(-hw + inset, -hh), cv::Point2f(hw - inset, -hh),
                                              cv::Point2f(hw, hh), cv::Point2f(-hw, hh)};
    const double a = degrees * CV_PI / 180.0;
    const auto ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
    std::array<cv::Point2f, 4> out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = centre + cv::Point2f(local[i].x * ca - local[i].y * sa, local[i].x * sa + local[i].y * ca);
    return out;
}

SceneOptions randomSceneOptions(uint32_t seed, cv::Size size) {
    // The multiplier gives a stream that differs from those seeded with the plain seed.
    cv::RNG rng(seed * 2654435761u + 1u);
    SceneOptions o;
    o.size = size;
    o.seed = seed;
    // Three pages in four are portrait.
    const bool portraitPage = rng.uniform(0, 4) != 0;
    const double ratio = rng.uniform(0, 2) == 0 ? 1.4142 : 1.2941;  // A4 or Letter
    const double cover = rng.uniform(0.62, 0.92);  // share of the picture the page spans
    double pw, ph;
    // The page fills the cover share of one dimension and is shrunk to fit the other. For 1024 x
    // 768 with cover 0.8 and a portrait A4 page: height 614.4, width 434.4, which fits within
    // 819.2.
    if (portraitPage) {
        ph = cover * size.height;
        pw = ph / ratio;
        if (pw > cover * size.width) {
            pw = cover * size.width;
            ph = pw * ratio;
        }
    } else {
        pw = cover * size.width;
        ph = pw / ratio;
        if (ph > cover * size.height) {
            ph = cover * size.height;
            pw = ph * ratio;
        }
    }
    // A tilt of up to ±8 degrees and a top side up to 15% shorter than the bottom.
    o.corners = placePage(size, cv::Size2f(static_cast<float>(pw), static_cast<float>(ph)),
                          rng.uniform(-8.0, 8.0), rng.uniform(0.0, 0.15));
    // Hand-held: every corner a little off, the whole page a little off-centre.
    const cv::Point2f shift(static_cast<float>(rng.uniform(-0.04, 0.04) * size.width),
                            static_cast<float>(rng.uniform(-0.04, 0.04) * size.height));
    for (cv::Point2f& c : o.corners)
        c += shift + cv::Point2f(static_cast<float>(rng.uniform(-0.015, 0.015) * pw),
                                 static_cast<float>(rng.uniform(-0.015, 0.015) * ph));

    // The texture's long side is half the picture's long side, clamped to 400–1600: 512 for 1024 x
    // 768.
    const int pageLong = std::max(400, std::min(1600, std::max(size.width, size.height) / 2));
    o.pageSize = portraitPage ? cv::Size(static_cast<int>(pageLong / ratio), pageLong)
                              : cv::Size(pageLong, static_cast<int>(pageLong / ratio));
    // The exclusive upper bound of 4 covers exactly the four enum values.
    o.background = static_cast<SceneBackground>(rng.uniform(0, 4));
    o.backgroundColor = cv::Scalar(rng.uniform(20, 140), rng.uniform(20, 140), rng.uniform(20, 140));
    const int paper = rng.uniform(200, 250);
    // The blue channel loses up to 11 and the green up to 5 from the near-white paper level, which
    // tints the paper warm.
    o.paperColor = cv::Scalar(paper - rng.uniform(0, 12), paper - rng.uniform(0, 6), paper);
    o.colourPage = rng.uniform(0, 3) == 0;
    o.lightFalloff = rng.uniform(0.0, 0.4);
    o.blurSigma = rng.uniform(0.0, 1.5);
    o.noiseSigma = rng.uniform(0.0, 6.0);
    // One scene in three stays uncompressed; the others get a quality from 60 to 94.
    o.jpegQuality = rng.uniform(0, 3) == 0 ? 0 : rng.uniform(60, 95);
    return o;
}

}  // namespace folivo::test
