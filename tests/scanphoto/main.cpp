// folivo_scan_photo FILE [WIDTH HEIGHT]: a JPEG photo of a white page, tilted and seen in slight
// perspective, on a darker table; 1600x1200 unless told.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "tests/engine/SceneGenerator.h"

// Exits with 2 on wrong arguments or a too-small size, 1 when the JPEG cannot be written, and 0
// once the file is written.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    cv::Size size{1600, 1200};
    // atoi gives 0 for text that is not a number, so a width of "abc" becomes 0 and is refused by
    // the 200-pixel check below.
    if (argc == 4) size = {std::atoi(argv[2]), std::atoi(argv[3])};
    if (size.width < 200 || size.height < 200) {
        std::fprintf(stderr, "%s: the photo must be at least 200x200\n", argv[0]);
        return 2;
    }
    folivo::test::SceneOptions options;
    options.size = size;
    // The page takes three quarters of the photo's height, and its width is that height divided by
    // 1.414; at 1200 pixels high the page is 900 tall and about 636 wide.
    const double pageHeight = size.height * 0.75;
    options.corners = folivo::test::placePage(size, {static_cast<float>(pageHeight / 1.414), static_cast<float>(pageHeight)}, 7, 0.04);
    options.background = folivo::test::SceneBackground::Plain;
    options.backgroundColor = {70, 80, 95};
    options.lightFalloff = 0.1;
    options.noiseSigma = 2;
    const auto scene = folivo::test::generateScene(options);
    // A write failure, such as an unknown extension or an unwritable path, is reported rather than
    // ignored.
    if (!cv::imwrite(argv[1], scene.image, {cv::IMWRITE_JPEG_QUALITY, 92})) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
