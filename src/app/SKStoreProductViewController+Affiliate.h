#pragma once
// Every store sheet the app shows carries the deployment's affiliate and campaign tokens.

#include <functional>
#include <optional>

#include "StoreKit/SKStoreProductViewController.h"

namespace SKStoreProductViewControllerAffiliate {

// Installs the hook once per process; later calls do nothing. The process entry calls it first.
void load();

// The hook: the caller's parameters with the two tokens set (replacing any given), then the
// platform's load.
void fv_loadProductWithParametersCompletionBlock(SKStoreProductViewController& controller, const Value::Dictionary& parameters,
                                                 SKStoreProductViewController::CompletionBlock completion);

}  // namespace SKStoreProductViewControllerAffiliate
