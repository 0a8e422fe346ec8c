#pragma once
// A fresh simulated camera for every test, and a running capture chain to take stills with.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AVFoundation/AVCaptureDevice.h"
#include "AVFoundation/AVCaptureFrameSource.h"
#include "AVFoundation/AVCaptureInput.h"
#include "AVFoundation/AVCaptureScript.h"
#include "AVFoundation/AVCaptureSession.h"
#include "AVFoundation/AVCaptureStillImageOutput.h"
#include "AVFoundation/AVFoundationTypes.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIImage.h"
#include "support/TempDir.h"

namespace folivo::test {

// What one still capture delivered, and where.
struct Still {
    CMSampleBufferRef buffer;
    std::optional<NSError> error;
    bool onMainThread = true;
    bool onOutputQueue = false;
};

// The chain the camera screen builds: device, input, JPEG output, photo session.
struct CaptureRig {
    AVCaptureDevicePtr device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    std::shared_ptr<AVCaptureDeviceInput> input = AVCaptureDeviceInput::deviceInputWithDeviceError(device, nullptr);
    std::shared_ptr<AVCaptureStillImageOutput> output = AVCaptureStillImageOutput::create();
    AVCaptureSessionPtr session = AVCaptureSession::create();

    CaptureRig() {
        session->setSessionPreset(AVCaptureSessionPresetPhoto);
        session->addInput(input);
        session->addOutput(output);
        session->startRunning();
    }

    // Captures from the video connection and waits for the completion on the output's queue.
    Still capture() {
        Still still;
        output->captureStillImageAsynchronouslyFromConnectionCompletionHandler(
            output->connectionWithMediaType(AVMediaTypeVideo), [this, &still](const CMSampleBufferRef& buffer, const NSError* error) {
                still.buffer = buffer;
                if (error) still.error = *error;
                still.onMainThread = isMainThread();
                still.onOutputQueue = output->captureQueue()->isCurrent();
            });
        dispatch_sync(output->captureQueue(), [] {});
        return still;
    }
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
    }
    void TearDown() override {
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
    }

    // Writes the pixels (RGBX) as a PNG in the test's folder and points the camera at the folder.
    std::filesystem::path writeFrame(const std::string& name, const cv::Mat& rgbx) {
        const auto path = dir_.path() / name;
        const auto png = UIImagePNGRepresentation(UIImage::imageWithMat(rgbx.clone(), CGImagePixelFormat::RGBX));
        writeBytes(path, png);
        AVCaptureFrameSource::sharedSource().setFolder(dir_.path());
        return path;
    }
    static void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

    TempDir dir_;
};

inline void CaptureTest::writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Solid RGBX pixels.
inline cv::Mat solid(int width, int height, cv::Vec4b rgbx) { return cv::Mat(height, width, CV_8UC4, cv::Scalar(rgbx)); }

// A landscape frame whose quarters tell its turns apart: top-left green, top-right red, bottom blue.
inline cv::Mat quarters(int width, int height) {
    cv::Mat m = solid(width, height, {0, 0, 255, 255});
    m(cv::Rect(0, 0, width / 2, height / 2)).setTo(cv::Scalar(0, 255, 0, 255));
    m(cv::Rect(width / 2, 0, width - width / 2, height / 2)).setTo(cv::Scalar(255, 0, 0, 255));
    return m;
}

// True when every channel but the padding is within `tolerance` (JPEG is lossy).
inline bool near(cv::Vec4b a, cv::Vec4b b, int tolerance = 24) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

}  // namespace folivo::test
