/*
 * Shows a store product sheet: a navigation controller with one page that lists the loaded
 * product's identifier, and a Done button. Each load goes through a process-wide implementation
 * function that can be swapped; by default this is platformLoadProduct, which stores the
 * parameters, redraws the page and posts success to the main queue. Done tells the delegate if
 * there is one; otherwise the sheet dismisses itself.
 */
#include "StoreKit/SKStoreProductViewController.h"

#include <mutex>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"

namespace {
// Guards only the reading and swapping of the implementation; the call itself runs outside the
// lock, so an implementation can call the one it replaced, or swap again, without deadlocking.
std::mutex implementationMutex;
SKStoreProductViewController::LoadImplementation& currentImplementation() {
    static SKStoreProductViewController::LoadImplementation implementation = &SKStoreProductViewController::platformLoadProduct;
    return implementation;
}
}  // namespace

SKStoreProductViewController::SKStoreProductViewController() : page_(std::make_shared<UIViewController>()) {
    setTitle("App Store");
    page_->setTitle("App Store");
}

void SKStoreProductViewController::loadView() {
    // The page is set here, once the sheet is owned: its button reaches the sheet only while it lives.
    std::weak_ptr<SKStoreProductViewController> weak = std::static_pointer_cast<SKStoreProductViewController>(shared_from_this());
    page_->navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem&) {
            if (auto self = weak.lock()) self->done();
        }));
    // The stack is set only when it is empty, so a second loadView does not replace pages that
    // have been pushed since.
    if (viewControllers().empty()) setViewControllers({page_});
    UINavigationController::loadView();
}

void SKStoreProductViewController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    page_->view()->setBackgroundColor(UIColor::whiteColor());
    // This is the first point at which showProduct can draw; a load made before the view exists
    // only stores its parameters, because showProduct returns early.
    showProduct();
}

void SKStoreProductViewController::showProduct() {
    if (!page_->isViewLoaded()) return;
    // Clears the page before adding the label, so repeated loads do not stack labels.
    for (const auto& subview : page_->view()->subviews()) subview->removeFromSuperview();
    auto label = std::make_shared<UILabel>();
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(14));
    std::string text = "No product loaded.";
    // Only a string identifier is shown: {"id": "123"} gives "Product 123", while a missing or
    // non-string id leaves "No product loaded."
    if (auto id = loadedParameters_.find(std::string(SKStoreProductParameterITunesItemIdentifier));
        id != loadedParameters_.end() && id->second.isString())
        text = "Product " + id->second.asString();
    label->setText(text);
    const CGFloat width = page_->view()->bounds().size.width - 16;
    // Leaves 8 points on each side and starts 72 points from the top, with the height measured for
    // the wrapped text at that width.
    label->setFrame(CGRectMake(8, 72, width, label->sizeThatFits(CGSizeMake(width, 0)).height));
    page_->view()->addSubview(label);
}

void SKStoreProductViewController::done() {
    // Holds a strong reference so that the delegate can dismiss or release the sheet during the
    // callback without destroying it mid-call.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) {
        delegate->productViewControllerDidFinish(*this);
        // With a live delegate, the sheet leaves dismissing to the delegate.
        return;
    }
    dismissViewControllerAnimatedCompletion(true);
}

void SKStoreProductViewController::loadProductWithParametersCompletionBlock(const Value::Dictionary& parameters,
                                                                            CompletionBlock completion) {
    LoadImplementation implementation;
    {
        std::lock_guard lock(implementationMutex);
        // The implementation is copied under the lock, so a concurrent exchange cannot change it
        // during the call.
        implementation = currentImplementation();
    }
    implementation(*this, parameters, std::move(completion));
}

SKStoreProductViewController::LoadImplementation SKStoreProductViewController::exchangeLoadImplementation(
    LoadImplementation implementation) {
    std::lock_guard lock(implementationMutex);
    return std::exchange(currentImplementation(), std::move(implementation));
}

void SKStoreProductViewController::platformLoadProduct(SKStoreProductViewController& controller,
                                                       const Value::Dictionary& parameters, CompletionBlock completion) {
    controller.loadedParameters_ = parameters;
    controller.showProduct();
    if (!completion) return;
    // The completion is moved into the block and runs later on the main queue with true and no
    // error; a null completion gets no call.
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion)] { completion(true, std::nullopt); });
}
