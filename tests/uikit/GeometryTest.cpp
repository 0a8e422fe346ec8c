/*
 * Tests CoreGraphics rectangle and affine-transform arithmetic and the UIKit text forms of points,
 * sizes and rects. The cases cover rectangles with negative sizes and the null rect, half-open
 * point containment, dividing a rect from an edge, and the order in which transform builders and
 * Concat apply their steps. Inversion, including a singular matrix, and the axis-aligned bounds of
 * a transformed rect are covered too. expectRect prints both rects when they differ.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIGeometry.h"

namespace {

void expectRect(CGRect actual, CGRect expected) {
    EXPECT_EQ(actual, expected) << NSStringFromCGRect(actual) << " != " << NSStringFromCGRect(expected);
}

TEST(CGGeometry, RectangleArithmetic) {
    const CGRect r = CGRectMake(10, 20, 30, 40);
    // Standardizing moves a negative width or height onto the origin: 40 - 30 = 10 and 60 - 40 =
    // 20.
    expectRect(CGRectStandardize(CGRectMake(40, 60, -30, -40)), r);
    // Max X is taken after standardizing, so a rect with origin 40 and width -30 still has its
    // maximum at 40.
    EXPECT_EQ(CGRectGetMaxX(CGRectMake(40, 60, -30, -40)), 40);
    // 20 + 40 / 2 = 40.
    EXPECT_EQ(CGRectGetMidY(r), 40);
    expectRect(CGRectOffset(r, -10, 5), CGRectMake(0, 25, 30, 40));
    // Each side moves in by the inset: x 10 + 5 = 15, width 30 - 10 = 20, y 20 + 10 = 30, height
    // 40 - 20 = 20.
    expectRect(CGRectInset(r, 5, 10), CGRectMake(15, 30, 20, 20));
    // Insetting by 16 on each side of a width of 30 leaves -2, which gives the null rect.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(r, 16, 0)));
    // Origins are floored and maxima ceiled: x 0.5 to 2.5 becomes 0 to 3, and y 1.2 to 4.1 becomes
    // 1 to 5, a height of 4.
    expectRect(CGRectIntegral(CGRectMake(0.5, 1.2, 2.0, 2.9)), CGRectMake(0, 1, 3, 4));
    // The null rect is the identity for union.
    expectRect(CGRectUnion(r, CGRectNull), r);
    // The union spans from the smaller rect's (0, 0) to the larger one's maxima (40, 60).
    expectRect(CGRectUnion(r, CGRectMake(0, 0, 1, 1)), CGRectMake(0, 0, 40, 60));
    // The overlap runs from (30, 50) to r's maxima (40, 60).
    expectRect(CGRectIntersection(r, CGRectMake(30, 50, 100, 100)), CGRectMake(30, 50, 10, 10));
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(r, CGRectMake(100, 100, 1, 1))));
    // Rectangles that only touch share no area.
    EXPECT_FALSE(CGRectIntersectsRect(r, CGRectMake(40, 20, 10, 10)));
    // Starting at x = 39 overlaps r by one point.
    EXPECT_TRUE(CGRectIntersectsRect(r, CGRectMake(39, 20, 10, 10)));
}

TEST(CGGeometry, ContainmentIsHalfOpen) {
    const CGRect r = CGRectMake(0, 0, 10, 10);
    // The minimum edges are inside and the maximum edges outside, yet a rect contains an equal
    // rect.
    EXPECT_TRUE(CGRectContainsPoint(r, {0, 0}));
    EXPECT_FALSE(CGRectContainsPoint(r, {10, 5}));
    EXPECT_FALSE(CGRectContainsPoint(r, {5, 10}));
    EXPECT_TRUE(CGRectContainsRect(r, CGRectMake(0, 0, 10, 10)));
    // A width of 10 from x = 1 reaches 11, past r's maximum of 10.
    EXPECT_FALSE(CGRectContainsRect(r, CGRectMake(1, 1, 10, 1)));
    // A zero width makes a rect empty, but empty is not the same as null.
    EXPECT_TRUE(CGRectIsEmpty(CGRectMake(3, 3, 0, 5)));
    EXPECT_FALSE(CGRectIsNull(CGRectMake(3, 3, 0, 5)));
}

TEST(CGGeometry, Divide) {
    CGRect slice, rest;
    // MaxXEdge takes the 30 from the right: the slice is 70 to 100 and the rest is 0 to 70.
    CGRectDivide(CGRectMake(0, 0, 100, 50), &slice, &rest, 30, CGRectEdge::MaxXEdge);
    expectRect(slice, CGRectMake(70, 0, 30, 50));
    expectRect(rest, CGRectMake(0, 0, 70, 50));
    // An amount past the height is clamped: the slice is the whole rect, and the rest has zero
    // height at y = 50.
    CGRectDivide(CGRectMake(0, 0, 100, 50), &slice, &rest, 80, CGRectEdge::MinYEdge);
    expectRect(slice, CGRectMake(0, 0, 100, 50));
    expectRect(rest, CGRectMake(0, 50, 100, 0));
}

TEST(CGAffineTransform, BuildersApplyTheirStepFirst) {
    // Translate, then Rotate: the rotation acts on the point first.
    CGAffineTransform t = CGAffineTransformTranslate(CGAffineTransformIdentity, 10, 0);
    t = CGAffineTransformRotate(t, std::numbers::pi / 2);
    // (1, 0) turns a quarter to (0, 1), then moves by 10 to (10, 1).
    const CGPoint p = CGPointApplyAffineTransform({1, 0}, t);
    EXPECT_NEAR(p.x, 10, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);

    const CGAffineTransform s = CGAffineTransformScale(CGAffineTransformMakeTranslation(5, 5), 2, 3);
    // (1, 1) is scaled first to (2, 3) and then moved by 5 to (7, 8).
    EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, s), CGPointMake(7, 8));
    // Concat(t1, t2) applies t1 first.
    const CGAffineTransform c = CGAffineTransformConcat(CGAffineTransformMakeScale(2, 2), CGAffineTransformMakeTranslation(1, 0));
    // (1, 1) is scaled to (2, 2) and then moved to (3, 2).
    EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, c), CGPointMake(3, 2));
}

TEST(CGAffineTransform, InvertAndBounds) {
    // The determinant is 2 · 3 - 1 · (-1) = 7, so the matrix is invertible, and applying the
    // inverse gets the point back to within 1e-12.
    CGAffineTransform t = CGAffineTransformMake(2, 1, -1, 3, 4, -5);
    const CGPoint p = CGPointApplyAffineTransform(CGPointApplyAffineTransform({3, 7}, t), CGAffineTransformInvert(t));
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, 7, 1e-12);
    const CGAffineTransform singular = CGAffineTransformMakeScale(0, 1);
    // A matrix with determinant 0 comes back unchanged from Invert.
    EXPECT_EQ(CGAffineTransformInvert(singular), singular);

    // A quarter turn sends (x, y) to (-y, x), so the corners of the 4 × 2 rect span x from -2 to 0
    // and y from 0 to 4.
    const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, 4, 2), CGAffineTransformMakeRotation(std::numbers::pi / 2));
    EXPECT_NEAR(box.origin.x, -2, 1e-12);
    EXPECT_NEAR(box.origin.y, 0, 1e-12);
    EXPECT_NEAR(box.size.width, 2, 1e-12);
    EXPECT_NEAR(box.size.height, 4, 1e-12);
    // Sizes ignore the translation part.
    EXPECT_EQ(CGSizeApplyAffineTransform({3, 4}, CGAffineTransformMakeTranslation(100, 100)), CGSizeMake(3, 4));
}

TEST(UIGeometry, TextForms) {
    EXPECT_EQ(NSStringFromCGSize({750, 1000}), "{750, 1000}");
    EXPECT_EQ(NSStringFromCGPoint({0.5, -2}), "{0.5, -2}");
    // Numbers print with up to 17 significant digits, so 0.1 shows its stored double in full while
    // 0.5 and whole numbers print short.
    EXPECT_EQ(NSStringFromCGPoint({0.1, 0}), "{0.10000000000000001, 0}");
    EXPECT_EQ(NSStringFromCGRect(CGRectMake(1, 2, 3, 4)), "{{1, 2}, {3, 4}}");
}

}  // namespace
