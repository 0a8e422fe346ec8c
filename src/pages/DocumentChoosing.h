#pragma once
// The document chooser as the save intent sees it. The chooser itself is a document list, and the
// lists build on the page screens; the lists install the maker of their chooser at start-up.

#include <functional>
#include <memory>
#include <string>

#include "UIKit/UIViewController.h"
#include "store/Document.h"

namespace DocumentChoosing {

struct Request {
    // Left out of the offer (the document the moved pages come from); may be null.
    std::shared_ptr<Document> documentToExclude;
    std::string title;
    // The chooser stays on screen; whoever is told dismisses it.
    std::function<void(UIViewController& chooser, const std::shared_ptr<Document>& document)> didSelect;
    std::function<void(UIViewController& chooser)> didCancel;
};

using Maker = std::function<std::shared_ptr<UIViewController>(Request request)>;

void setMaker(Maker maker);
// A chooser for the request, or null when no chooser is installed.
std::shared_ptr<UIViewController> makeChooser(Request request);

}  // namespace DocumentChoosing
