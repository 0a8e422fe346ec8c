/*
 * Slips the deployment's store tokens into every product load by swapping in a hook that rewrites
 * the parameters and then calls the load that was there before.
 */
#include "app/SKStoreProductViewController+Affiliate.h"

#include "Dispatch/Dispatch.h"
#include "app/DeploymentSettings.h"

namespace SKStoreProductViewControllerAffiliate {
namespace {
dispatch_once_t loadOnce;
SKStoreProductViewController::LoadImplementation platformLoad;
}  // namespace

void load() {
    // The exchange returns the load it replaced, and that load is kept so the hook can call
    // through to it.
    dispatch_once(loadOnce, [] {
        platformLoad = SKStoreProductViewController::exchangeLoadImplementation(&fv_loadProductWithParametersCompletionBlock);
    });
}

void fv_loadProductWithParametersCompletionBlock(SKStoreProductViewController& controller, const Value::Dictionary& parameters,
                                                 SKStoreProductViewController::CompletionBlock completion) {
    auto withTokens = parameters;
    withTokens.insert_or_assign(std::string(SKStoreProductParameterAffiliateToken),
                                Value(DeploymentSettings::valueForKey(kStoreAffiliateTokenSetting)));
    withTokens.insert_or_assign(std::string(SKStoreProductParameterCampaignToken),
                                Value(DeploymentSettings::valueForKey(kStoreCampaignTokenSetting)));
    // If load() never ran, platformLoad is empty, and the platform load is called directly with
    // the tokens still added.
    const auto& load = platformLoad ? platformLoad : SKStoreProductViewController::LoadImplementation(&SKStoreProductViewController::platformLoadProduct);
    load(controller, withTokens, std::move(completion));
}

}  // namespace SKStoreProductViewControllerAffiliate
