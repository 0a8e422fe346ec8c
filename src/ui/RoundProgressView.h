#pragma once
// A small pie that fills clockwise from 12 o'clock with the progress: one per row of the upload list.

#include "UIKit/UIView.h"

class RoundProgressView : public UIView {
public:
    // 28 × 28 points at the origin.
    RoundProgressView();
    explicit RoundProgressView(CGRect frame);

    double progress() const { return progress_; }
    void setProgress(double progress);

    void drawRect(CGRect rect) override;

private:
    double progress_ = 0;
};
