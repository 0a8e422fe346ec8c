#pragma once
// Stores one picture file (JPEG, PNG or TIFF) as a one-page document, turned upright as the file's
// orientation flag says.

#include "import/FileImporter.h"

class ImageImporter : public FileImporter {
public:
    explicit ImageImporter(NSURL url) : FileImporter(std::move(url)) {}

    std::optional<NSError> import() override;
};
