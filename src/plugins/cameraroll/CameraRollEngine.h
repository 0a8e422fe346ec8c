#pragma once
// The photo album connector: saves the exported picture into the device's photo album. No sign-in,
// no folders, no progress; the album's error reaches the export record unchanged.

#include <memory>

#include "export/Engine.h"

class CameraRollEngine : public Engine {
public:
    static void registerEngine();

    void send(const std::shared_ptr<ExportContainer>& container) override;
    void imageDidFinishSavingWithError(const std::optional<NSError>& error);
};
