#pragma once
// The lists' table delegate: rows of 60 points, no section headers.

#include "ui/FVTableViewDelegate.h"

class DocumentListDelegate : public FVTableViewDelegate {
public:
    static constexpr CGFloat kRowHeight = 60;

    CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
    UIViewPtr tableViewViewForHeaderInSection(UITableView&, long) override { return nullptr; }
    CGFloat tableViewHeightForHeaderInSection(UITableView&, long) override { return 0; }
};
