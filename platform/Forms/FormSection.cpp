/*
 * Keeps a section's element list and each element's weak link back to the section, and applies the
 * table's delete and move edits to that list.
 */
#include "Forms/FormSection.h"

#include <algorithm>

void FormSection::addElement(const std::shared_ptr<FormElement>& element) {
    insertElementAtIndex(element, elements_.size());
}

void FormSection::insertElementAtIndex(const std::shared_ptr<FormElement>& element, std::size_t index) {
    if (!element) return;
    // weak_from_this is empty unless the section is held by a shared_ptr; in that case the element
    // gets no usable parent.
    element->parentSection_ = weak_from_this();
    elements_.insert(elements_.begin() + static_cast<long>(std::min(index, elements_.size())), element);
}

std::shared_ptr<FormElement> FormSection::removeElementAtIndex(std::size_t index) {
    // An out-of-range index returns null and changes nothing.
    if (index >= elements_.size()) return nullptr;
    auto element = elements_[index];
    elements_.erase(elements_.begin() + static_cast<long>(index));
    element->parentSection_.reset();
    return element;
}

void FormSection::userDidRemoveElementAtRow(long row) {
    // Negative rows are ignored, and rows past the end do nothing in removeElementAtIndex.
    if (row >= 0) removeElementAtIndex(static_cast<std::size_t>(row));
}

void FormSection::userDidMoveElementFromRowToRow(long from, long to) {
    const long count = static_cast<long>(elements_.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    auto element = elements_[static_cast<std::size_t>(from)];
    // The element is erased, then inserted at to. For example, moving 0 to 2 in [A,B,C] gives
    // [B,C,A].
    elements_.erase(elements_.begin() + from);
    elements_.insert(elements_.begin() + to, element);
}

std::vector<std::shared_ptr<FormElement>> FormSection::visibleElements() const {
    std::vector<std::shared_ptr<FormElement>> shown;
    for (const auto& element : elements_) {
        if (!element->isHidden()) shown.push_back(element);
    }
    return shown;
}
