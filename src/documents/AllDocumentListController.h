#pragma once
// The list of all documents, at the root of the front container. The first time it loads under a
// version, it reports how many documents and pages the store holds.

#include <string>

#include "documents/MainDocumentListController.h"

class AllDocumentListController : public MainDocumentListController {
public:
    static constexpr CGFloat kBottomInset = 50;
    // The settings key that marks the counts as sent for this version.
    static std::string statisticsFlagKey();

    void viewDidLoad() override;
    void sendStats();
};
