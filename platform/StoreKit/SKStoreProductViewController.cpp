#include "StoreKit/SKStoreProductViewController.h"

#include <mutex>
#include <utility>

#include "Dispatch/Dispatch.h"

namespace {
std::mutex implementationMutex;
SKStoreProductViewController::LoadImplementation& currentImplementation() {
    static SKStoreProductViewController::LoadImplementation implementation = &SKStoreProductViewController::platformLoadProduct;
    return implementation;
}
}  // namespace

SKStoreProductViewController::SKStoreProductViewController() { setTitle("App Store"); }

void SKStoreProductViewController::loadProductWithParametersCompletionBlock(const Value::Dictionary& parameters,
                                                                            CompletionBlock completion) {
    LoadImplementation implementation;
    {
        std::lock_guard lock(implementationMutex);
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
    if (!completion) return;
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion)] { completion(true, std::nullopt); });
}
