#pragma once
// The "Smart Document Names" screen: the switch, the name the next document would get (refreshed
// every second), and the ordered list of name components, each row opening the catalogue of
// components to choose from. Every refresh stores the rows as the components, so there is nothing
// to save or cancel.

#include <memory>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Forms/FormBooleanElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormViewController.h"
#include "settings/QComponentsSection.h"
#include "store/FVDocumentNameComponent.h"

// A row of the components section: shows its component's title and current text, and opens the
// catalogue as a two-level list.
class FVDocumentNameItemElement : public FormRootElement {
public:
    std::shared_ptr<FVDocumentNameComponent> component() const { return component_; }
    void setComponent(std::shared_ptr<FVDocumentNameComponent> component) { component_ = std::move(component); }
    std::string displayValue() const override { return component_ ? component_->stringValue() : std::string(); }

private:
    std::shared_ptr<FVDocumentNameComponent> component_;
};

class FVDocumentNameViewController : public FormViewController,
                                     public FormEntryElementDelegate,
                                     public QComponentsSectionDelegate {
public:
    static std::shared_ptr<FVDocumentNameViewController> create();
    ~FVDocumentNameViewController() override;

    std::shared_ptr<FormBooleanElement> customNameEnabled() const { return customNameEnabled_; }
    std::shared_ptr<FormSection> exampleSection() const { return exampleSection_; }
    std::shared_ptr<FormLabelElement> exampleLabel() const { return exampleLabel_; }
    std::shared_ptr<QComponentsSection> componentsSection() const { return componentsSection_; }
    std::shared_ptr<FormLabelElement> addItemLabel() const { return addItemLabel_; }
    std::shared_ptr<NSTimer> timer() const { return timer_; }

    // A new item row whose sub-screens hold the catalogue.
    std::shared_ptr<FVDocumentNameItemElement> templateElement();
    void addElementWithComponent(const std::shared_ptr<FVDocumentNameComponent>& component);
    // The rows' components, in row order.
    std::vector<std::shared_ptr<FVDocumentNameComponent>> components() const;
    void refresh();
    void refreshExample();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void formEntryDidEndEditing(FormEntryElement& entry) override;
    void componentsSectionDidMoveRows(QComponentsSection& section) override;
    void componentsSectionDidRemoveRow(QComponentsSection& section) override;

private:
    void initialize();
    // Stores the rows and names the example, without touching the table.
    void updateExample();
    void switchChanged();
    void addItem();
    void reenterEditing();
    void returnToEditor();
    std::shared_ptr<FormSection> catalogueSection(const std::shared_ptr<FVDocumentNameItemElement>& item);
    std::shared_ptr<FormElement> catalogueElement(const std::shared_ptr<FVDocumentNameComponent>& component,
                                                  const std::weak_ptr<FVDocumentNameItemElement>& item);
    std::weak_ptr<FVDocumentNameViewController> weakSelf();

    std::shared_ptr<FormBooleanElement> customNameEnabled_;
    std::shared_ptr<FormSection> exampleSection_;
    std::shared_ptr<FormLabelElement> exampleLabel_;
    std::shared_ptr<QComponentsSection> componentsSection_;
    std::shared_ptr<FormSection> addItemSection_;
    std::shared_ptr<FormLabelElement> addItemLabel_;
    std::shared_ptr<NSTimer> timer_;
};
