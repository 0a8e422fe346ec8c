#pragma once
// Wheels of rows (components), filled by a data source and reported to a delegate. Nothing spins
// here: a test (or the form that shows it) picks a row, as the user's turn of a wheel would.

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

class UIPickerView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual long numberOfComponentsInPickerView(UIPickerView&) = 0;
    virtual long pickerViewNumberOfRowsInComponent(UIPickerView&, long component) = 0;
};

class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::string pickerViewTitleForRowForComponent(UIPickerView&, long, long) { return ""; }
    virtual void pickerViewDidSelectRowInComponent(UIPickerView&, long, long) {}
};

class UIPickerView : public UIView {
public:
    UIPickerView();
    explicit UIPickerView(CGRect frame);

    std::shared_ptr<UIPickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UIPickerViewDataSource> dataSource);
    std::shared_ptr<UIPickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIPickerViewDelegate> delegate) { delegate_ = std::move(delegate); }

    long numberOfComponents();
    long numberOfRowsInComponent(long component);
    // The title the delegate gives the row.
    std::string titleForRowInComponent(long row, long component);
    void reloadAllComponents();
    // -1 when the component has no rows.
    long selectedRowInComponent(long component);
    // Programmatic: tells the delegate nothing. A row outside the component is ignored.
    void selectRowInComponentAnimated(long row, long component, bool animated);
    // The user's turn of a wheel: selects the row and tells the delegate. False for no such row.
    bool userSelectRowInComponent(long row, long component);

    static constexpr CGSize kSize{320, 216};
    CGSize sizeThatFits(CGSize) const override { return kSize; }
    CGSize intrinsicContentSize() const override { return kSize; }

private:
    void ensureSelection();

    std::weak_ptr<UIPickerViewDataSource> dataSource_;
    std::weak_ptr<UIPickerViewDelegate> delegate_;
    std::vector<long> selected_;
};
