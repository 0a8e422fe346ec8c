#pragma once
// A content scroll view showing an image that loads in the background.

#include <memory>

#include "ui/TQAsyncImageView.h"
#include "ui/TQContentScrollView.h"

class TQImageContentScrollView : public TQContentScrollView {
public:
    static std::shared_ptr<TQImageContentScrollView> init() { return createWithFrame<TQImageContentScrollView>(CGRectZero); }

    explicit TQImageContentScrollView(CGRect frame) : TQContentScrollView(frame) {}

    // Aspect-fit, made on first use.
    std::shared_ptr<TQAsyncImageView> imageView();
    CGSize contentViewContentSize() const override;

protected:
    void setUp() override;

private:
    void imageDidChange();

    std::shared_ptr<TQAsyncImageView> imageView_;
};
