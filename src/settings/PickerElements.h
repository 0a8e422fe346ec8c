#pragma once
// The three pickers of the settings and document-properties forms. Each is made from the stored
// value to show as chosen; its user sets the selection action.

#include <memory>
#include <string>

#include "settings/FVChoiceElement.h"

class DefaultEnhancementController : public FVChoiceElement {
public:
    explicit DefaultEnhancementController(const std::string& defaultEnhancement);
    static std::shared_ptr<DefaultEnhancementController> initWithDefaultEnhancement(const std::string& defaultEnhancement);
};

class PageDimensionController : public FVChoiceElement {
public:
    explicit PageDimensionController(const std::string& pageDimension);
    static std::shared_ptr<PageDimensionController> initWithPageDimension(const std::string& pageDimension);
};

class PageOrientationController : public FVChoiceElement {
public:
    explicit PageOrientationController(const std::string& pageOrientation);
    static std::shared_ptr<PageOrientationController> initWithPageOrientation(const std::string& pageOrientation);
};
