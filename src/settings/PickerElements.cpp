/*
 * Builds the three setting pickers, each from a list of stored values, a list of display names in
 * the same order, and the value to show as chosen. The enhancement lists are written out here,
 * while the page size and orientation lists and their names come from PdfGenerator. The selection
 * handler is attached later by the form that uses the picker.
 */
#include "settings/PickerElements.h"

#include "Foundation/NSBundle.h"
#include "export/PdfGenerator.h"
#include "store/Settings.h"

namespace {

// Keeps the values' order, so name i always labels value i. Given values {a, b}, the result is
// {nameOf(a), nameOf(b)}.
std::vector<std::string> pickerNames(const std::vector<std::string>& values, std::string (*nameOf)(const std::string&)) {
    std::vector<std::string> names;
    for (const auto& value : values) names.push_back(nameOf(value));
    return names;
}

// Must match enhancementNames() in length and order, because the picker pairs the two lists by
// index.
std::vector<std::string> enhancementValues() {
    return {std::string(DefaultEnhacementAuto), std::string(DefaultEnhancementNone),
            std::string(DefaultEnhancementBlackAndWhite), std::string(DefaultEnhancementColor)};
}

std::vector<std::string> enhancementNames() {
    return {NSLocalizedString("Auto"), NSLocalizedString("None"), NSLocalizedString("Black and White"),
            NSLocalizedString("Color")};
}

}  // namespace

// The picker's title, its values, its names and the value to show as chosen are passed in that
// order.
DefaultEnhancementController::DefaultEnhancementController(const std::string& defaultEnhancement)
    : FVChoiceElement("Default enhancement", enhancementValues(), enhancementNames(), defaultEnhancement) {
    setFooterForChoices(NSLocalizedString("'Auto' will automagically detect the best enhancement to perform on the picture."));
}

// Returns a shared_ptr, which lets code that uses the picker call shared_from_this on it.
std::shared_ptr<DefaultEnhancementController> DefaultEnhancementController::initWithDefaultEnhancement(
    const std::string& defaultEnhancement) {
    return std::make_shared<DefaultEnhancementController>(defaultEnhancement);
}

// pageDimensions() is called twice: once for the values and once to derive their names, in the
// same order.
PageDimensionController::PageDimensionController(const std::string& pageDimension)
    : FVChoiceElement("Page Dimension", PdfGenerator::pageDimensions(),
                      pickerNames(PdfGenerator::pageDimensions(), &PdfGenerator::nameForPageDimension), pageDimension) {
    setFooterForChoices(NSLocalizedString(
        "With 'Fit to image', the PDF page will fit the image size. This is ideal if you don't need to print the document."));
}

std::shared_ptr<PageDimensionController> PageDimensionController::initWithPageDimension(const std::string& pageDimension) {
    return std::make_shared<PageDimensionController>(pageDimension);
}

// Unlike the other two pickers, this one has no footer.
PageOrientationController::PageOrientationController(const std::string& pageOrientation)
    : FVChoiceElement("Page Orientation", PdfGenerator::pageOrientations(),
                      pickerNames(PdfGenerator::pageOrientations(), &PdfGenerator::nameForPageOrientation),
                      pageOrientation) {}

std::shared_ptr<PageOrientationController> PageOrientationController::initWithPageOrientation(
    const std::string& pageOrientation) {
    return std::make_shared<PageOrientationController>(pageOrientation);
}
