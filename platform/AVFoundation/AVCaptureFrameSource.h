#pragma once
// The pictures the process's simulated camera sees, in the sensor's landscape orientation (wider than
// high, as the platform's camera delivers them; the app turns its photos upright by the device's
// orientation).
//
// Three roads, the first that gives a picture wins:
// 1. A folder of image files (setFolder; the app's "--camera DIR"): the files in name order, one a
//    shot, then round again. A file that does not decode is skipped with a log line. A file is taken
//    upright by its own orientation flag; an upright picture higher than wide is turned a quarter
//    counter-clockwise, the way an upright phone's sensor sees it.
// 2. A V4L2 camera through OpenCV, tried only when no folder is set, the system camera is allowed
//    and the build has OpenCV's video I/O.
// 3. A plain grey test picture.
//
// The preview shows the current frame; a still photo takes it and moves on to the next file.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "UIKit/UIImage.h"

class AVCaptureFrameSource {
public:
    static AVCaptureFrameSource& sharedSource();

    // The size of the grey test picture.
    static constexpr int kTestFrameWidth = 640, kTestFrameHeight = 480;

    // Empty: no folder. Starts again at the folder's first file.
    void setFolder(const std::filesystem::path& folder);
    std::filesystem::path folder() const;
    // Whether a V4L2 camera may be opened when no folder is set; allowed at start, refused by reset.
    void setSystemCameraAllowed(bool allowed);

    // The frame the camera sees now, without moving on (the preview's picture). RGBX, never null.
    UIImagePtr currentFrame();
    // The current frame, after which the folder moves on to its next file (a still photo).
    UIImagePtr takeFrame();

    // No folder, no system camera, the folder's first file next (between tests).
    void reset();

    AVCaptureFrameSource(const AVCaptureFrameSource&) = delete;
    AVCaptureFrameSource& operator=(const AVCaptureFrameSource&) = delete;

private:
    AVCaptureFrameSource();
    ~AVCaptureFrameSource();

    struct Folder;
    struct SystemCamera;
    UIImagePtr frameLocked(bool advance);
    UIImagePtr testFrame();

    mutable std::mutex mutex_;
    std::unique_ptr<Folder> folder_;
    std::unique_ptr<SystemCamera> systemCamera_;
    bool systemCameraAllowed_ = true;
    UIImagePtr testFrame_;
};
