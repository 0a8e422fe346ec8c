/*
 * Hands the exported file to the device's photo album and turns the album's answer into the export
 * delegate's success or failure. The engine stays alive until that answer arrives.
 */
#include "plugins/cameraroll/CameraRollEngine.h"

#include "UIKit/UIPhotoAlbum.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"

void CameraRollEngine::registerEngine() { Engine::registerEngineClass<CameraRollEngine>("CameraRollEngine"); }

void CameraRollEngine::send(const std::shared_ptr<ExportContainer>& container) {
    auto exportable = container ? container->exportable() : nullptr;
    const auto file = exportable ? exportable->fileToExport() : std::filesystem::path();
    // The album checks the file is a picture; a missing file or a PDF ends the export as failed.
    auto self = std::static_pointer_cast<CameraRollEngine>(shared_from_this());
    // The callback holds a shared pointer to the engine, so the engine lives until the album
    // answers, whatever else releases it meanwhile.
    UIImageWriteToSavedPhotosAlbum(file, [self](const std::optional<NSError>& error) {
        self->imageDidFinishSavingWithError(error);
    });
}

void CameraRollEngine::imageDidFinishSavingWithError(const std::optional<NSError>& error) {
    auto delegate = exportDelegate();
    // With no delegate the album's outcome is dropped.
    if (!delegate) return;
    if (error) delegate->engineFailedToExportWithError(*error);
    else delegate->engineDidExport();
}
