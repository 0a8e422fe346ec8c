/*
 * Does the sorting section's own handling of a user's move or removal, then tells the delegate if
 * it is still alive.
 */
#include "settings/QComponentsSection.h"

// The base class removes the row first, so the delegate sees the section already changed.
void QComponentsSection::userDidRemoveElementAtRow(long row) {
    FormSortingSection::userDidRemoveElementAtRow(row);
    if (auto delegate = this->delegate()) delegate->componentsSectionDidRemoveRow(*this);
}

void QComponentsSection::userDidMoveElementFromRowToRow(long from, long to) {
    FormSortingSection::userDidMoveElementFromRowToRow(from, to);
    if (auto delegate = this->delegate()) delegate->componentsSectionDidMoveRows(*this);
}
