/*
 * Keeps one process-wide chooser maker, set at start-up, and builds every chooser through it.
 * Until a maker is set, makeChooser answers null.
 */
#include "pages/DocumentChoosing.h"

namespace {

DocumentChoosing::Maker& documentChooserMaker() {
    static DocumentChoosing::Maker maker;
    return maker;
}

}  // namespace

void DocumentChoosing::setMaker(Maker maker) { documentChooserMaker() = std::move(maker); }

std::shared_ptr<UIViewController> DocumentChoosing::makeChooser(Request request) {
    auto& maker = documentChooserMaker();
    return maker ? maker(std::move(request)) : nullptr;
}
