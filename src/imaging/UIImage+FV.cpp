/*
 * Maps an export resolution name to an area factor, rescales an image so that its pixel area
 * shrinks by that factor, and formats an image as one line for the log. The scaling goes through
 * UIImageWBImage's max-size scaler at scale 1.
 */
#include "imaging/UIImage+FV.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "UIKit/UIGeometry.h"
#include "imaging/UIImage+WBImage.h"

namespace UIImageFV {

double reductionRatioWithPDFSize(std::string_view pdfSize) {
    if (pdfSize == PDFSizeLarge) return 0.5;
    if (pdfSize == PDFSizeMedium) return 0.25;
    if (pdfSize == PDFSizeSmall) return static_cast<double>(0.1f);
    return 1.0;
}

UIImagePtr scaleWithPDFSize(const UIImagePtr& image, std::string_view pdfSize) {
    if (!image || pdfSize == PDFSizeActual) return image;
    const double k = reductionRatioWithPDFSize(pdfSize);
    const CGSize size = image->size();
    // Taking √k per side scales the area by k. For example, a 2000×1000 image at PDFSizeLarge
    // gives a side of √0.5·2000 ≈ 1414, and the scaler makes it about 1414×707.
    const double side = std::max(std::sqrt(k * size.width * size.width), std::sqrt(k * size.height * size.height));
    return UIImageWBImage::scaleWithMaxSizeQualityScale(image, side, CGInterpolationQuality::High, 1.0);
}

std::string imageDescription(const UIImagePtr& image) {
    // A null image gives a fixed text instead of a dereference.
    if (!image) return "(null)";
    const std::string size = NSStringFromCGSize(image->size());
    char text[256];  // the size text is at most two 24-character numbers
    std::snprintf(text, sizeof text, "<Image %p: size %s orientation %ld scale %f>", static_cast<const void*>(image.get()),
                  size.c_str(), static_cast<long>(image->imageOrientation()), image->scale());
    return text;
}

}  // namespace UIImageFV
