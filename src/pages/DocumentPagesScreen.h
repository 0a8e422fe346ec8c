#pragma once
// The document screen as the page viewers see it when they open from it and close onto it. The
// screen itself lives with the document lists, which build on the page screens; it answers to
// this interface, and its library installs the opener of a document's screen when it is linked.

#include <functional>
#include <memory>
#include <optional>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UIViewController.h"
#include "store/Document.h"
#include "store/DocumentPage.h"

// A page's row, which knows where it draws the page's thumbnail.
class DocumentPageThumbnailCell {
public:
    virtual ~DocumentPageThumbnailCell() = default;
    // In the cell's coordinates.
    virtual CGRect thumbnailFrame() = 0;
};

class DocumentPagesScreen {
public:
    using Loader = std::function<std::shared_ptr<UIViewController>(const std::shared_ptr<DocumentPage>& page)>;

    virtual ~DocumentPagesScreen() = default;

    virtual std::shared_ptr<Document> document() const = 0;
    // The page's visible row, or null.
    virtual std::shared_ptr<UITableViewCell> cellForPage(const std::shared_ptr<DocumentPage>& page) = 0;
    virtual void scrollToCellForPage(const std::shared_ptr<DocumentPage>& page) = 0;
    // The row to bring into view when the screen next comes on screen.
    virtual void setIndexPathOfCellToScrollTo(std::optional<NSIndexPath> indexPath) = 0;
    // Back from the viewer it opened: the list returns to where it was then.
    virtual void restoreScrollPositionBeforeOpeningPageView() = 0;

    // Opens the screen of the page's document in the app's front container and answers it (a
    // DocumentPagesScreen); null when no opener is installed or there is no container to show it in.
    static std::shared_ptr<UIViewController> loadDocumentAndScrollToPage(const std::shared_ptr<DocumentPage>& page) {
        auto& opener = loader();
        return opener ? opener(page) : nullptr;
    }
    static void setLoader(Loader opener) { loader() = std::move(opener); }

private:
    static Loader& loader() {
        static Loader opener;
        return opener;
    }
};
