#pragma once
// The sheet that opens every export: the file format, the resolution (with each one's estimated
// size) and the plug-in that receives the job. Choosing a plug-in writes the choices into the job,
// remembers them, and hands the job to the delegate, which closes the sheet and starts the
// workflow. The sheet lists only plug-ins that can deliver: those with a workflow of their own or
// a connector.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Value.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "export/PdfGenerator.h"
#include "ui/FVRadioViewController.h"

class StartExportViewController;

class StartExportViewControllerDelegate {
public:
    virtual ~StartExportViewControllerDelegate() = default;
    virtual void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController& controller,
                                                                              const std::string& pluginName,
                                                                              const std::shared_ptr<ExportContainer>& container) = 0;
    virtual void startExportViewControllerDismissed(StartExportViewController& controller) = 0;
};

class StartExportViewController : public UIViewController, public FVRadioViewControllerDelegate {
public:
    // Key of the stored plug-in order in the standard user defaults.
    static constexpr const char* kPluginOrderKey = "newPluginOrder";

    explicit StartExportViewController(std::shared_ptr<ExportContainer> container);
    ~StartExportViewController() override;
    static std::shared_ptr<StartExportViewController> initWithExportContainer(std::shared_ptr<ExportContainer> container);

    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    std::shared_ptr<StartExportViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<StartExportViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UITableView> tableView();

    ExportFormat exportFormat() const { return exportFormat_; }
    const std::string& fileResolution() const { return fileResolution_; }

    void viewDidLoad() override;
    void loadView() override;

    void close();
    void doneWithPluginName(const std::string& pluginName);
    void radioViewControllerDidSelectValue(FVRadioViewController& controller, const Value& value) override;
    // A swipe on a settings row: the resolution row (tag 1) steps the resolution, any other the format.
    void swipedSettingsCell(const std::shared_ptr<UIView>& cell);
    void selectRowAtIndexPath(const NSIndexPath& indexPath);

    const std::vector<std::string>& plugins();
    std::vector<std::string> pluginOrder() const;
    void savePluginOrder(const std::string& pluginName) const;
    const std::vector<ExportFormat>& supportedFormats();
    const std::vector<std::string>& supportedResolutions();
    const PdfSizeEstimate& fileSizes();
    void loadExportFormat();
    void loadPageSize();
    void formatChanged();
    void resolutionChanged();
    void changeExportFormat();
    void changeExportResolution();

    static std::string formatTitle(ExportFormat format);
    std::string currentFormatDisplayString() const { return formatTitle(exportFormat_); }
    static std::optional<std::string> fileSizeTitle(const std::string& resolution);
    std::string fileSizeDisplayString(const std::string& resolution);
    std::string currentFileResolutionTitle() const { return fileSizeTitle(fileResolution_).value_or(""); }
    std::string currentFileResolutionDisplayString() { return fileSizeDisplayString(fileResolution_); }
    // Bytes as the system's file-size style writes them ("Zero KB", "532 bytes", "1.2 MB").
    static std::string byteCountString(int64_t bytes);

private:
    class SheetTableSource;
    // Whether the plug-in can take the job at all: a workflow of its own or a connector.
    static bool pluginCanDeliver(const std::string& pluginName);
    std::shared_ptr<FVRadioViewController> formatRadioViewController();
    std::shared_ptr<FVRadioViewController> resolutionRadioViewController();

    std::shared_ptr<ExportContainer> exportContainer_;
    std::weak_ptr<StartExportViewControllerDelegate> delegate_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<SheetTableSource> source_;
    ExportFormat exportFormat_ = ExportFormatPDF;
    std::string fileResolution_ = "PDFSizeActual";
    std::optional<PdfSizeEstimate> fileSizes_;
    std::optional<std::vector<ExportFormat>> supportedFormats_;
    std::optional<std::vector<std::string>> supportedResolutions_;
    std::optional<std::vector<std::string>> plugins_;
    std::shared_ptr<FVRadioViewController> formatRadio_;
    std::shared_ptr<FVRadioViewController> resolutionRadio_;
};
