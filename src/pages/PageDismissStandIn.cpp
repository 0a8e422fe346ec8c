#include "pages/PageDismissStandIn.h"

#include "Logging/Logging.h"
#include "pages/PageViewController.h"

namespace standin {

std::shared_ptr<PageViewControllerDismissIntent> PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(
    const std::shared_ptr<PageViewController>& viewer, NSManagedObjectID pageID) {
    auto intent = FVIntent::makeWithOwner<PageViewControllerDismissIntent>(viewer);
    intent->pageViewController_ = viewer;
    intent->pageID_ = std::move(pageID);
    return intent;
}

void PageViewControllerDismissIntent::dismiss() {
    auto viewer = pageViewController_.lock();
    // A viewer that has already been released leaves nothing to close.
    if (!viewer) return;
    FVLogInfo("Closing {} after page {}", viewer->className(), pageID_.URIRepresentation());
    viewer->dismissViewControllerAnimatedCompletion(true);
}

}  // namespace standin
