#include "export/PdfGenerator.h"

#include <utility>

#include "Foundation/NSBundle.h"
#include "store/Settings.h"

namespace {

const std::pair<std::string_view, std::string_view> kPdfPageDimensionNames[] = {
    {PageSizeLetter, "Letter"},
    {PageSizeA4, "A4"},
    {PageSizeLegal, "LegalPageFormat"},
    {PageSizeBusinessCard, "Business Card"},
    {PageSizeFit, "Fit to image"},
};

const std::pair<std::string_view, std::string_view> kPdfPageOrientationNames[] = {
    {PageOrientationPortrait, "Portrait"},
    {PageOrientationLandscape, "Landscape"},
};

template <std::size_t N>
std::string pdfNameOf(const std::pair<std::string_view, std::string_view> (&names)[N], const std::string& value) {
    for (const auto& [key, name] : names) {
        if (key == value) return NSLocalizedString(name);
    }
    return "";
}

}  // namespace

std::vector<std::string> PdfGenerator::pageDimensions() {
    std::vector<std::string> values;
    for (const auto& entry : kPdfPageDimensionNames) values.emplace_back(entry.first);
    return values;
}

std::string PdfGenerator::nameForPageDimension(const std::string& pageDimension) {
    return pdfNameOf(kPdfPageDimensionNames, pageDimension);
}

std::vector<std::string> PdfGenerator::pageOrientations() {
    std::vector<std::string> values;
    for (const auto& entry : kPdfPageOrientationNames) values.emplace_back(entry.first);
    return values;
}

std::string PdfGenerator::nameForPageOrientation(const std::string& pageOrientation) {
    return pdfNameOf(kPdfPageOrientationNames, pageOrientation);
}
