#pragma once
// Export sizes from the export resolution names, and an image's one-line description for the log.

#include <string>
#include <string_view>

#include "UIKit/UIImage.h"
#include "imaging/PdfSizes.h"

namespace UIImageFV {

// The factor by which the resolution reduces the pixel area: PDFSizeLarge 0.5, PDFSizeMedium 0.25,
// PDFSizeSmall 0.1f (as a double), anything else 1.
double reductionRatioWithPDFSize(std::string_view pdfSize);
// The image itself for PDFSizeActual; else the picture with its longer side times √factor (quality
// High, scale 1), which for any unknown name is the image itself.
UIImagePtr scaleWithPDFSize(const UIImagePtr& image, std::string_view pdfSize);
// "<Image 0x…: size {w, h} orientation n scale s>"
std::string imageDescription(const UIImagePtr& image);

}  // namespace UIImageFV
