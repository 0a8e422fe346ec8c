#pragma once
// Stand-in for the intent that closes a page viewer onto the document screen showing a given
// page. The document screen is built apart from the page screens; until it exists, the viewer
// simply closes back onto whatever presented it. Replace it with the page viewer's
// PageViewControllerDismissIntent once the document screen exists.

#include <memory>

#include "CoreData/NSManagedObjectID.h"
#include "ui/FVIntent.h"

class PageViewController;

namespace standin {

class PageViewControllerDismissIntent : public FVIntent {
public:
    static std::shared_ptr<PageViewControllerDismissIntent> initWithPageViewControllerInFavorOfPageWithID(
        const std::shared_ptr<PageViewController>& viewer, NSManagedObjectID pageID);

    std::shared_ptr<PageViewController> pageViewController() const { return pageViewController_.lock(); }
    const NSManagedObjectID& pageID() const { return pageID_; }

    void dismiss();

private:
    std::weak_ptr<PageViewController> pageViewController_;
    NSManagedObjectID pageID_;
};

}  // namespace standin
