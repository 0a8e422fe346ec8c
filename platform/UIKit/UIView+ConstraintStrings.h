#pragma once
// Layout constraints written as strings, one constraint each:
//
//     "emptyView.centerX = super.centerX"
//     "banner.width = 0.8 * super.width"      "banner.height <= super.height * 0.8"
//     "banner.top = super.top - 44"           "banner.height = 44"
//
// Grammar: item.attribute relation [multiplier *] item.attribute [* multiplier] [+|- constant],
// or item.attribute relation constant. Relations: =, ==, <=, >=. Attributes: left, right, top,
// bottom, leading, trailing, width, height, centerX, centerY, baseline. Items are names in the views
// dictionary; "super" is the view the constraints are for. A string that does not parse, or names
// an unknown view or attribute, raises NSInvalidArgumentException.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIView.h"

namespace UIViewConstraintStrings {

std::shared_ptr<NSLayoutConstraint> constraintWithStringViews(const std::string& text, const UIViewPtr& superview,
                                                              const std::map<std::string, UIViewPtr>& views);
// Makes the constraints and installs them on `superview`.
std::vector<std::shared_ptr<NSLayoutConstraint>> addConstraintsWithStringsViews(
    const UIViewPtr& superview, const std::vector<std::string>& strings, const std::map<std::string, UIViewPtr>& views);

}  // namespace UIViewConstraintStrings
