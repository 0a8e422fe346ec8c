#pragma once
// The capture framework's shared names: media types, its error domain and the codes the stand-ins
// report, and the keys of a still-image output's settings.

#include <string_view>

inline constexpr std::string_view AVMediaTypeVideo = "vide";
inline constexpr std::string_view AVMediaTypeAudio = "soun";

inline constexpr std::string_view AVFoundationErrorDomain = "AVFoundationErrorDomain";

// The platform's numbers.
enum : long {
    AVErrorUnknown = -11800,
    AVErrorSessionNotRunning = -11803,
    AVErrorDeviceNotConnected = -11814,
    AVErrorDeviceLockedForConfigurationByAnotherProcess = -11817,
    AVErrorApplicationIsNotAuthorizedToUseDevice = -11852,
};

inline constexpr std::string_view AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr std::string_view AVVideoCodecJPEG = "jpeg";

inline constexpr std::string_view AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline constexpr std::string_view AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

inline constexpr std::string_view AVLayerVideoGravityResize = "AVLayerVideoGravityResize";
inline constexpr std::string_view AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr std::string_view AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
