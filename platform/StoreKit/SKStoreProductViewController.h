#pragma once
// The store's product sheet. There is no store here: loading a product records the parameters it
// was asked with, shows the product's identifier, and reports success on the main queue. Done, at
// the top right as on the platform, tells the delegate, which dismisses the sheet; a sheet without
// a delegate dismisses itself.
//
// The load operation can be replaced at run time, once per process, by code that wants to see or
// change every load (exchangeLoadImplementation): the platform's own implementation is handed back
// so that the replacement can call it.

#include <functional>
#include <memory>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "UIKit/UINavigationController.h"

// The platform's parameter keys.
inline constexpr std::string_view SKStoreProductParameterITunesItemIdentifier = "id";
inline constexpr std::string_view SKStoreProductParameterAffiliateToken = "at";
inline constexpr std::string_view SKStoreProductParameterCampaignToken = "ct";

class SKStoreProductViewController;

class SKStoreProductViewControllerDelegate {
public:
    virtual ~SKStoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(SKStoreProductViewController&) {}
};

class SKStoreProductViewController : public UINavigationController {
public:
    using CompletionBlock = std::function<void(bool result, const std::optional<NSError>& error)>;
    using LoadImplementation =
        std::function<void(SKStoreProductViewController&, const Value::Dictionary& parameters, CompletionBlock completion)>;

    SKStoreProductViewController();

    void loadProductWithParametersCompletionBlock(const Value::Dictionary& parameters, CompletionBlock completion);

    // Installs the implementation of loadProductWithParametersCompletionBlock and returns the one it
    // replaces.
    static LoadImplementation exchangeLoadImplementation(LoadImplementation implementation);
    // The platform's own implementation.
    static void platformLoadProduct(SKStoreProductViewController& controller, const Value::Dictionary& parameters,
                                    CompletionBlock completion);

    // The parameters of the last load that reached the platform.
    const Value::Dictionary& loadedParameters() const { return loadedParameters_; }

    std::weak_ptr<SKStoreProductViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<SKStoreProductViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The Done button.
    void done();
    void loadView() override;
    void viewDidLoad() override;

private:
    void showProduct();

    std::shared_ptr<UIViewController> page_;
    Value::Dictionary loadedParameters_;
    std::weak_ptr<SKStoreProductViewControllerDelegate> delegate_;
};
