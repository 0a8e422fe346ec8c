/*
 * Parses one linear layout constraint from text such as "a.width == 2 * b.width + 10" or "a.height
 * >= 44". Names resolve through the given map, or "super" for the superview, and the result is a
 * constraint. The Parser walks the string once with a byte cursor, skipping spaces before each
 * token. Any error raises NSInvalidArgumentException with the text and a reason. The public
 * helpers parse one string, or parse many and add them all to the superview.
 */
#include "UIKit/UIView+ConstraintStrings.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "Foundation/NSException.h"

namespace {

// Built once on first use; attribute names are case-sensitive.
const std::map<std::string, NSLayoutAttribute>& attributeNames() {
    static const std::map<std::string, NSLayoutAttribute> names = {
        {"left", NSLayoutAttribute::Left},       {"right", NSLayoutAttribute::Right},
        {"top", NSLayoutAttribute::Top},         {"bottom", NSLayoutAttribute::Bottom},
        {"leading", NSLayoutAttribute::Leading}, {"trailing", NSLayoutAttribute::Trailing},
        {"width", NSLayoutAttribute::Width},     {"height", NSLayoutAttribute::Height},
        {"centerX", NSLayoutAttribute::CenterX}, {"centerY", NSLayoutAttribute::CenterY},
        {"baseline", NSLayoutAttribute::Baseline},
    };
    return names;
}

// Holds references to the text and the view map, so it must not outlive the call that makes it.
class Parser {
public:
    Parser(const std::string& text, const UIViewPtr& superview, const std::map<std::string, UIViewPtr>& views)
        : text_(text), superview_(superview), views_(views) {}

    std::shared_ptr<NSLayoutConstraint> parse() {
        auto [view1, attribute1] = item();
        const NSLayoutRelation relation = relationOperator();
        CGFloat multiplier = 1;
        CGFloat constant = 0;
        UIViewPtr view2;
        NSLayoutAttribute attribute2 = NSLayoutAttribute::NotAnAttribute;
        // A leading number is either a bare constant ("a.height == 44") or a multiplier when
        // followed by '*' ("2 * b.width").
        if (auto leading = number()) {
            skipSpaces();
            if (!accept('*')) {
                constant = *leading;
                end();
                // A constant-only constraint has no second item, NotAnAttribute, and multiplier 0.
                return make(view1, attribute1, relation, nullptr, attribute2, 0, constant);
            }
            multiplier = *leading;
        }
        std::tie(view2, attribute2) = item();
        // A trailing factor multiplies any leading one: "2 * b.width * 3" gives multiplier 6.
        if (accept('*')) multiplier *= require(number());
        if (accept('+')) {
            constant = require(number());
        } else if (accept('-')) {
            // The sign belongs to the operator: "super.left - 8" gives constant −8.
            constant = -require(number());
        }
        end();
        return make(view1, attribute1, relation, view2, attribute2, multiplier, constant);
    }

private:
    std::shared_ptr<NSLayoutConstraint> make(const UIViewPtr& v1, NSLayoutAttribute a1, NSLayoutRelation r,
                                             const UIViewPtr& v2, NSLayoutAttribute a2, CGFloat m, CGFloat c) {
        return NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(v1, a1, r, v2, a2, m, c);
    }

    // It never returns, so callers go on as if the check passed.
    [[noreturn]] void fail(const std::string& why) const {
        NSException::raise(std::string(NSInvalidArgumentException), "Unable to parse constraint \"" + text_ + "\": " + why);
    }

    void skipSpaces() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    bool accept(char c) {
        skipSpaces();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Names are letters, digits and underscores. The position in the message is a byte offset into
    // the text.
    std::string identifier() {
        skipSpaces();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
        if (start == pos_) fail("a name was expected at " + std::to_string(start));
        return text_.substr(start, pos_ - start);
    }

    std::pair<UIViewPtr, NSLayoutAttribute> item() {
        const std::string name = identifier();
        if (!accept('.')) fail("\".\" expected after \"" + name + "\"");
        const std::string attribute = identifier();
        UIViewPtr view;
        // "super" is checked first, so an entry named "super" in the map is never used.
        if (name == "super") {
            view = superview_;
        } else if (auto it = views_.find(name); it != views_.end()) {
            view = it->second;
        }
        // A map entry holding a null view fails the same way as a missing name.
        if (!view) fail("no view named \"" + name + "\"");
        auto a = attributeNames().find(attribute);
        if (a == attributeNames().end()) fail("no attribute named \"" + attribute + "\"");
        return {view, a->second};
    }

    NSLayoutRelation relationOperator() {
        skipSpaces();
        auto next = [&](const char* op) {
            const std::size_t n = std::char_traits<char>::length(op);
            if (text_.compare(pos_, n, op) == 0) {
                pos_ += n;
                return true;
            }
            return false;
        };
        // Two-character operators are tried before "=", so "==" is not read as "=" followed by a
        // stray "=".
        if (next("<=")) return NSLayoutRelation::LessThanOrEqual;
        if (next(">=")) return NSLayoutRelation::GreaterThanOrEqual;
        if (next("==") || next("=")) return NSLayoutRelation::Equal;
        fail("a relation (=, <=, >=) was expected");
    }

    std::optional<CGFloat> number() {
        skipSpaces();
        if (pos_ >= text_.size()) return std::nullopt;
        std::size_t digit = pos_;
        if (text_[digit] == '-' || text_[digit] == '+') ++digit;
        if (digit >= text_.size()) return std::nullopt;
        const char c = text_[digit];
        // The look-ahead lets only a digit or '.', after an optional sign, reach strtod, so a name
        // such as "b" is left for item and the cursor does not move.
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
        const char* begin = text_.c_str() + pos_;
        char* stop = nullptr;
        const double value = std::strtod(begin, &stop);
        // Input such as "." or "+." still parses nothing, so no number is reported.
        if (stop == begin) return std::nullopt;
        pos_ += static_cast<std::size_t>(stop - begin);
        return value;
    }

    CGFloat require(std::optional<CGFloat> value) {
        if (!value) fail("a number was expected");
        return *value;
    }

    void end() {
        skipSpaces();
        // Trailing text of any kind fails the whole string, so "a.width == 10 junk" is rejected.
        if (pos_ != text_.size()) fail("unexpected \"" + text_.substr(pos_) + "\"");
    }

    const std::string& text_;
    UIViewPtr superview_;
    const std::map<std::string, UIViewPtr>& views_;
    std::size_t pos_ = 0;
};

}  // namespace

namespace UIViewConstraintStrings {

std::shared_ptr<NSLayoutConstraint> constraintWithStringViews(const std::string& text, const UIViewPtr& superview,
                                                              const std::map<std::string, UIViewPtr>& views) {
    // The constraint is only created here and is not added to any view.
    return Parser(text, superview, views).parse();
}

std::vector<std::shared_ptr<NSLayoutConstraint>> addConstraintsWithStringsViews(
    const UIViewPtr& superview, const std::vector<std::string>& strings, const std::map<std::string, UIViewPtr>& views) {
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;
    for (const auto& s : strings) constraints.push_back(constraintWithStringViews(s, superview, views));
    // Every string is parsed before any is added, so one bad string raises before any constraint
    // is added. superview is dereferenced and must not be null.
    superview->addConstraints(constraints);
    return constraints;
}

}  // namespace UIViewConstraintStrings
