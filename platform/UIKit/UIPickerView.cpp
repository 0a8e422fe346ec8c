/*
 * Keeps one selected row per component in selected_. ensureSelection reconciles it with the data
 * source before each read or selection, so changed counts are picked up without a reload. Counts
 * from the data source are clamped to non-negative. A missing data source or delegate gives zero
 * counts and empty titles.
 */
#include "UIKit/UIPickerView.h"

#include <algorithm>

UIPickerView::UIPickerView() : UIPickerView(CGRectMake(0, 0, kSize.width, kSize.height)) {}

UIPickerView::UIPickerView(CGRect frame) : UIView(frame) {}

void UIPickerView::setDataSource(std::weak_ptr<UIPickerViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    reloadAllComponents();
}

long UIPickerView::numberOfComponents() {
    auto source = dataSource();
    // A negative count from the data source becomes 0.
    return source ? std::max(0L, source->numberOfComponentsInPickerView(*this)) : 0;
}

long UIPickerView::numberOfRowsInComponent(long component) {
    auto source = dataSource();
    // The component index is checked against the current component count before the data source is
    // asked.
    if (!source || component < 0 || component >= numberOfComponents()) return 0;
    return std::max(0L, source->pickerViewNumberOfRowsInComponent(*this, component));
}

std::string UIPickerView::titleForRowInComponent(long row, long component) {
    auto d = delegate();
    return d ? d->pickerViewTitleForRowForComponent(*this, row, component) : "";
}

void UIPickerView::reloadAllComponents() {
    ensureSelection();
    setNeedsDisplay();
}

void UIPickerView::ensureSelection() {
    const long components = numberOfComponents();
    // New components start at row 0, and extra entries are dropped when components shrink. A kept
    // row of 5 in a component now 3 rows long becomes 2, and an empty component gets -1.
    selected_.resize(static_cast<std::size_t>(components), 0);
    for (long c = 0; c < components; ++c) {
        const long rows = numberOfRowsInComponent(c);
        auto& row = selected_[static_cast<std::size_t>(c)];
        row = rows == 0 ? -1 : std::clamp(row, 0L, rows - 1);
    }
}

long UIPickerView::selectedRowInComponent(long component) {
    ensureSelection();
    if (component < 0 || component >= static_cast<long>(selected_.size())) return -1;
    return selected_[static_cast<std::size_t>(component)];
}

void UIPickerView::selectRowInComponentAnimated(long row, long component, bool) {
    ensureSelection();
    if (component < 0 || component >= static_cast<long>(selected_.size())) return;
    // Out-of-range rows and components are ignored silently, and no delegate is told.
    if (row < 0 || row >= numberOfRowsInComponent(component)) return;
    selected_[static_cast<std::size_t>(component)] = row;
}

bool UIPickerView::userSelectRowInComponent(long row, long component) {
    if (component < 0 || component >= numberOfComponents() || row < 0 || row >= numberOfRowsInComponent(component))
        return false;
    // Holds a strong reference to the picker while the delegate runs. Out-of-range input returns
    // false with no delegate call.
    auto keep = shared_from_this();
    selectRowInComponentAnimated(row, component, true);
    if (auto d = delegate()) d->pickerViewDidSelectRowInComponent(*this, row, component);
    return true;
}
