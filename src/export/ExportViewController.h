#pragma once
// The export form of one plug-in: what the user fills in before a job is queued. Forms are found
// by class name (the plug-in name followed by "ExportViewController"); a connector registers its
// form when it is linked in. Until then the table is empty and a plug-in has no export form.

#include <memory>
#include <string>

#include "Foundation/ClassRegistry.h"
#include "Foundation/NSError.h"
#include "UIKit/UIViewController.h"

class ExportContainer;
class ExportViewController;

class ExportViewControllerDelegate {
public:
    virtual ~ExportViewControllerDelegate() = default;
    virtual void exportViewControllerDidSucceedWithExportContainer(ExportViewController& controller,
                                                                   const std::shared_ptr<ExportContainer>& container) = 0;
    virtual void exportViewControllerDidFailWithError(ExportViewController& controller, const NSError& error) = 0;
    virtual void exportViewControllerDidCancel(ExportViewController& controller) = 0;
};

class ExportViewController : public UIViewController {
public:
    static constexpr const char* kClassNameSuffix = "ExportViewController";
    using Registry = ClassRegistry<ExportViewController>;

    // A new form for the job's plug-in; null when the plug-in has none.
    static std::shared_ptr<ExportViewController> exportViewControllerForExportContainer(const ExportContainer& container);
    // Registers a form class under its plug-in's name.
    template <class Form>
    static void registerExportViewControllerForPlugin(const std::string& pluginName) {
        Registry::shared().registerClass(pluginName + kClassNameSuffix, [] { return std::make_shared<Form>(); });
    }

    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    void setExportContainer(std::shared_ptr<ExportContainer> container) { exportContainer_ = std::move(container); }
    std::shared_ptr<ExportViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ExportViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::shared_ptr<ExportContainer> exportContainer_;
    std::weak_ptr<ExportViewControllerDelegate> delegate_;
};
