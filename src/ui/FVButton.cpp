#include "ui/FVButton.h"

FVButton::FVButton() : FVButton(CGRectZero) {}

FVButton::FVButton(CGRect frame) : UIButton(frame) {
    // A virtual call here would reach only this class; subclasses load their own images.
    loadImages();
}

void FVButton::loadImages() {
    const UIEdgeInsets caps = UIEdgeInsetsMake(kCapInset, kCapInset, kCapInset, kCapInset);
    const std::string base = baseImageName();
    if (auto normal = UIImage::imageNamed(base))
        setBackgroundImageForState(normal->resizableImageWithCapInsets(caps), UIControlStateNormal);
    if (auto highlighted = UIImage::imageNamed(base + "Highlight"))
        setBackgroundImageForState(highlighted->resizableImageWithCapInsets(caps), UIControlStateHighlighted);
}
