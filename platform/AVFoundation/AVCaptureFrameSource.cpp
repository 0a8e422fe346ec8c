/*
 * Produces the simulated camera's frames from a folder of images, an OpenCV V4L2 capture or a
 * lazily made grey picture, trying them in that order under one mutex. Both image roads pass
 * through sensorFrame, which converts to RGBX and turns pictures higher than wide a quarter
 * counter-clockwise into landscape. The folder keeps a name cursor and a one-image cache, so
 * repeated preview calls decode a file once, while takeFrame moves the cursor on. The system
 * camera is opened on first use, and that attempt is not repeated.
 */
#include "AVFoundation/AVCaptureFrameSource.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#ifdef FOLIVO_HAVE_VIDEOIO
#include <opencv2/videoio.hpp>
#endif

#include "CoreGraphics/PlatformLog.h"

namespace {

// An upright picture as the landscape sensor of an upright phone sees it, in RGBX.
UIImagePtr sensorFrame(const cv::Mat& uprightPixels, int conversion) {
    cv::Mat rgbx;
    // A negative conversion code means no colour conversion; the pixels are copied as they are.
    if (conversion >= 0) {
        cv::cvtColor(uprightPixels, rgbx, conversion);
    } else {
        rgbx = uprightPixels.clone();
    }
    // Square or wider pictures pass unchanged; a picture 480 wide and 640 high comes out 640 wide
    // and 480 high.
    if (rgbx.rows <= rgbx.cols) return UIImage::imageWithMat(rgbx, CGImagePixelFormat::RGBX);
    cv::Mat landscape;
    cv::rotate(rgbx, landscape, cv::ROTATE_90_COUNTERCLOCKWISE);
    return UIImage::imageWithMat(landscape, CGImagePixelFormat::RGBX);
}

UIImagePtr sensorFrame(const UIImage& image) {
    const cv::Mat pixels = UIImage::uprightPixels(image.pixels(), image.imageOrientation());
    // Alpha is dropped: the camera sees no transparency.
    return sensorFrame(pixels, image.pixelFormat() == CGImagePixelFormat::Gray ? cv::COLOR_GRAY2RGBA : -1);
}

}  // namespace

// The folder road: a cursor over the file names, and the decoded current file.
struct AVCaptureFrameSource::Folder {
    std::filesystem::path path;
    std::string lastTaken;  // the next frame is the first readable name after it, round again
    std::string cachedName;
    UIImagePtr cached;
    std::set<std::string> reported;  // each trouble is logged once per folder setting

    UIImagePtr frame(bool advance) {
        const std::vector<std::string> names = listNames();
        if (names.empty()) return nullptr;
        // upper_bound finds the first name strictly after the last one taken; with names a, b, c
        // and lastTaken b, first is 2, so the loop tries c, then a, then b.
        const auto first = std::upper_bound(names.begin(), names.end(), lastTaken) - names.begin();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[(static_cast<std::size_t>(first) + i) % names.size()];
            UIImagePtr image = load(name);
            if (!image) continue;
            // A still photo moves the cursor past this name and drops the cached image; the
            // preview leaves both, so it keeps showing the same file.
            if (advance) {
                lastTaken = name;
                cached.reset();
                cachedName.clear();
            }
            return image;
        }
        // The empty key is shared with the unreadable-folder message, so only the first of those
        // two is logged per folder setting.
        reportOnce("", "Camera folder holds no readable image: " + path.string());
        return nullptr;
    }

    std::vector<std::string> listNames() {
        std::vector<std::string> names;
        std::error_code ec;
        // An error ends the listing without throwing; names gathered before it are still used.
        for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            // Hidden names and anything not a regular file, or whose type cannot be read, are left
            // out.
            if (name.starts_with('.') || !it->is_regular_file(typeError)) continue;
            names.push_back(name);
        }
        if (ec) reportOnce("", "Camera folder cannot be read: " + path.string() + ": " + ec.message());
        // Directory order is unspecified, so names are sorted to give a stable order.
        std::sort(names.begin(), names.end());
        return names;
    }

    UIImagePtr load(const std::string& name) {
        // The cache holds one converted image, keyed by file name.
        if (name == cachedName && cached) return cached;
        const auto image = UIImage::imageWithContentsOfFile(path / name);
        if (!image) {
            reportOnce(name, "Camera frame skipped, not a readable image: " + (path / name).string());
            return nullptr;
        }
        cachedName = name;
        cached = sensorFrame(*image);
        return cached;
    }

    void reportOnce(const std::string& key, const std::string& message) {
        // set::insert reports whether the key is new, so each key logs at most once.
        if (reported.insert(key).second) platform_log::error(message);
    }
};

// The V4L2 road, opened on first use and kept.
struct AVCaptureFrameSource::SystemCamera {
    bool tried = false;
#ifdef FOLIVO_HAVE_VIDEOIO
    cv::VideoCapture capture;

    UIImagePtr frame() {
        if (!tried) open();
        cv::Mat bgr;
        // Only 8-bit three-channel frames are used; anything else falls through to the grey
        // picture.
        if (!capture.isOpened() || !capture.read(bgr) || bgr.empty() || bgr.type() != CV_8UC3) return nullptr;
        return sensorFrame(bgr, cv::COLOR_BGR2RGBA);
    }

    void open() {
        // tried is set before opening, so a failed open is logged once and not retried.
        tried = true;
        if (!capture.open(0, cv::CAP_V4L2))
            platform_log::error("No V4L2 camera could be opened; the camera shows a grey test picture");
    }
#else
    UIImagePtr frame() {
        // Logs once, on the first call only.
        if (!tried) platform_log::error("Built without video capture; the camera shows a grey test picture");
        tried = true;
        return nullptr;
    }
#endif
};

AVCaptureFrameSource& AVCaptureFrameSource::sharedSource() {
    // Never destroyed: a capture may still complete on its queue while the process exits.
    static auto* source = new AVCaptureFrameSource();
    return *source;
}

AVCaptureFrameSource::AVCaptureFrameSource() : systemCamera_(std::make_unique<SystemCamera>()) {}
AVCaptureFrameSource::~AVCaptureFrameSource() = default;

void AVCaptureFrameSource::setFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    // Replacing the Folder discards its cursor, cache and reported troubles, so a new folder, or
    // the same one set again, starts at its first file and logs afresh.
    folder_.reset();
    if (folder.empty()) return;
    folder_ = std::make_unique<Folder>();
    folder_->path = folder;
}

std::filesystem::path AVCaptureFrameSource::folder() const {
    std::lock_guard lock(mutex_);
    return folder_ ? folder_->path : std::filesystem::path();
}

void AVCaptureFrameSource::setSystemCameraAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    systemCameraAllowed_ = allowed;
}

UIImagePtr AVCaptureFrameSource::currentFrame() {
    std::lock_guard lock(mutex_);
    return frameLocked(false);
}

UIImagePtr AVCaptureFrameSource::takeFrame() {
    std::lock_guard lock(mutex_);
    return frameLocked(true);
}

void AVCaptureFrameSource::reset() {
    std::lock_guard lock(mutex_);
    folder_.reset();
    // Unlike the default at start, reset refuses the system camera until it is allowed again.
    systemCameraAllowed_ = false;
}

UIImagePtr AVCaptureFrameSource::frameLocked(bool advance) {
    // A set folder that yields nothing falls to the grey picture, never to the system camera.
    if (folder_) {
        if (auto frame = folder_->frame(advance)) return frame;
    } else if (systemCameraAllowed_) {
        if (auto frame = systemCamera_->frame()) return frame;
    }
    return testFrame();
}

UIImagePtr AVCaptureFrameSource::testFrame() {
    // Made once and shared by every later call: opaque mid-grey at the test size.
    if (!testFrame_) {
        testFrame_ = UIImage::imageWithMat(cv::Mat(kTestFrameHeight, kTestFrameWidth, CV_8UC4, cv::Scalar(128, 128, 128, 255)),
                                           CGImagePixelFormat::RGBX);
    }
    return testFrame_;
}
