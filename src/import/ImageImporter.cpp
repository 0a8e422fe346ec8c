/*
 * Loads the picture file, redraws it upright, and stores it as the only page of a new document
 * named from the localized "Imported %@". Progress is reported only once, as 1.0, and only after a
 * successful save.
 */
#include "import/ImageImporter.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIImage.h"
#include "store/Document.h"

namespace {

// The stored page is drawn by everything downstream without its orientation flag.
UIImagePtr imageImporterUpright(const UIImagePtr& image) {
    // An upright image is returned as it is, with no pixel copy.
    if (image->imageOrientation() == UIImageOrientation::Up) return image;
    return UIImage::imageWithMat(UIImage::uprightPixels(image->pixels(), image->imageOrientation()), image->pixelFormat(),
                                 image->scale());
}

}  // namespace

std::optional<NSError> ImageImporter::import() {
    FVLogInfo("Importing page");
    auto image = UIImage::imageWithContentsOfFile(url().filePath());
    if (!image) return importError(FileImportUnreadableFileError, NSLocalizedString("The file could not be read as a picture."));
    image = imageImporterUpright(image);
    auto failure = importIntoNewDocument([&](NewDocument& document) -> std::optional<NSError> {
        document.perform([&](Document& stored) {
            stored.addPageWithImage(image);
            stored.setName(importedName(stored));
        });
        // Drops this function's reference to the picture once it is stored, before the save runs.
        image.reset();
        return std::nullopt;
    });
    if (!failure) reportProgress(1.0);
    return failure;
}
