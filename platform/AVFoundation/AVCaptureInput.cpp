/*
 * Builds device inputs, refusing when there is no device or when the shared script says the app is
 * not authorized, and reporting why through an NSError with a description and a failure reason. A
 * new input carries one video port that points back at it.
 */
#include "AVFoundation/AVCaptureInput.h"

#include "AVFoundation/AVFoundationTypes.h"

namespace {

NSError captureError(long code, const std::string& description, const std::string& reason) {
    return NSError(std::string(AVFoundationErrorDomain), code,
                   {{std::string(NSLocalizedDescriptionKey), Value(description)},
                    {std::string(NSLocalizedFailureReasonErrorKey), Value(reason)}});
}

}  // namespace

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDeviceError(const AVCaptureDevicePtr& device,
                                                                                     NSError* error) {
    if (!device) {
        if (error) *error = captureError(AVErrorDeviceNotConnected, "Cannot Record", "There is no camera.");
        return nullptr;
    }
    // Authorization is read at the moment the input is made, so a later script change does not
    // affect inputs already made.
    if (!AVCaptureScript::sharedScript().isAuthorized()) {
        if (error) {
            *error = captureError(AVErrorApplicationIsNotAuthorizedToUseDevice, "Cannot use " + device->localizedName(),
                                  "This app is not authorized to use " + device->localizedName() + ".");
        }
        return nullptr;
    }
    return std::make_shared<AVCaptureDeviceInput>(Private{}, device);
}

AVCaptureDeviceInput::AVCaptureDeviceInput(Private, AVCaptureDevicePtr device) : device_(std::move(device)) {
    // The port holds a raw pointer to this input; the base class forbids copying so that pointer
    // stays tied to its input.
    ports_.push_back(std::make_shared<AVCaptureInputPort>(this, std::string(AVMediaTypeVideo)));
}
