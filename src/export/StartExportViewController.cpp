/*
 * Runs the export sheet as a two-section table. Section 0 holds the format and resolution rows;
 * section 1 holds the plug-ins that pass every filter. viewDidLoad restores the last format and
 * resolution before it attaches SheetTableSource. Taps go through selectRowAtIndexPath, which
 * either pushes a radio list or finishes with a plug-in; radio picks and swipes change
 * exportFormat_ or fileResolution_ and reload rows. The formats, size estimate, resolutions and
 * plug-ins are each computed once and cached in optionals. plugins_ depends on exportFormat_, so
 * formatChanged resets it and animates the difference. doneWithPluginName fills the container,
 * stores the choices and hands the job to the delegate.
 */
#include "export/StartExportViewController.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISwipeGestureRecognizer.h"
#include "UIKit/UITableViewCell.h"
#include "export/Engine.h"
#include "export/ExportInfo.h"
#include "export/ExportWorkflow.h"
#include "store/Settings.h"
#include "ui/UIAlertView+Helpers.h"

namespace {
// Key of the full-resolution estimate; it is always offered, and always first.
constexpr const char* kActual = "PDFSizeActual";
// Text stored in the settings as the last format; loadExportFormat reads it and doneWithPluginName
// writes it.
constexpr const char* kPreviousJPEG = "PreviousFileFormatJPEG";
constexpr const char* kPreviousPDF = "PreviousFileFormatPDF";

// Fills placeholders in order, one value each; every "%@" is found before any "%llu". Example: "%@
// (%@)" with {"Large", "1.2 MB"} gives "Large (1.2 MB)". Values beyond the placeholders are
// dropped, and placeholders beyond the values stay as they are.
std::string fillFormat(std::string format, const std::vector<std::string>& values) {
    for (const auto& value : values) {
        auto at = format.find("%@");
        if (at == std::string::npos) at = format.find("%llu");
        if (at == std::string::npos) break;
        // Four characters are replaced when the match is "%llu", two for "%@".
        format.replace(at, format.compare(at, 4, "%llu") == 0 ? 4 : 2, value);
    }
    return format;
}

// Empty pieces are kept: "a::b" gives {"a", "", "b"}, and empty text gives one empty piece.
// pluginOrder drops those pieces because no plug-in is named "".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}
}  // namespace

class StartExportViewController::SheetTableSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit SheetTableSource(StartExportViewController& owner) : owner_(owner) {}

    long numberOfSectionsInTableView(UITableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override {
        // Section 0 always has its two settings rows; section 1 has one row per entry of
        // owner_.plugins(), and tableViewCellForRowAtIndexPath indexes that same list.
        return section == 0 ? 2 : static_cast<long>(owner_.plugins().size());
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long section) override {
        return section == 1 ? NSLocalizedString("Export to") : std::string();
    }
    // A zero height hides the header of the untitled settings section.
    CGFloat tableViewHeightForHeaderInSection(UITableView&, long section) override { return section == 0 ? 0 : 44; }
    CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        return indexPath.section() == 0 ? 44 : 54;
    }
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return false; }

    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        if (indexPath.section() == 0) {
            auto cell = table.dequeueReusableCellWithIdentifier("SettingsCell");
            // The swipe recognizer is added only when a cell is first made, so a reused cell keeps
            // its single recognizer. It holds the controller weakly, so the cell does not keep it
            // alive.
            if (!cell) {
                cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "SettingsCell");
                std::weak_ptr<UIResponder> weakOwner = owner_.shared_from_this();
                cell->addGestureRecognizer(std::make_shared<UISwipeGestureRecognizer>([weakOwner](UIGestureRecognizer& swipe) {
                    if (auto self = std::static_pointer_cast<StartExportViewController>(weakOwner.lock()))
                        self->swipedSettingsCell(swipe.view());
                }));
            }
            const bool isFormat = indexPath.row() == 0;
            // swipedSettingsCell reads this tag to know which setting to step. It is set on every
            // use because a reused cell may have shown the other row.
            cell->setTag(isFormat ? 0 : 1);
            cell->textLabel()->setText(NSLocalizedString(isFormat ? "Format" : "Resolution"));
            cell->detailTextLabel()->setText(
                isFormat ? owner_.currentFormatDisplayString()
                         : fillFormat(NSLocalizedString("%@ (%@)"),
                                      {owner_.currentFileResolutionTitle(), owner_.currentFileResolutionDisplayString()}));
            // The disclosure arrow appears only when there is a real choice; selectRowAtIndexPath
            // alerts instead when there are fewer than two choices.
            const size_t choices = isFormat ? owner_.supportedFormats().size() : owner_.supportedResolutions().size();
            cell->setAccessoryType(choices >= 2 ? UITableViewCellAccessoryType::DisclosureIndicator : UITableViewCellAccessoryType::None);
            return cell;
        }
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        // at() relies on the row count given for section 1, which comes from the same cached list;
        // formatChanged keeps the two in step.
        const auto& plugin = owner_.plugins().at(static_cast<size_t>(indexPath.row()));
        const auto& info = ExportInfo::sharedExportInfo();
        cell->textLabel()->setText(info.localizedTitleForPlugin(plugin));
        UIImagePtr icon;
        // A plug-in without an icon name leaves icon null, which also clears any image left from a
        // reused cell.
        if (auto name = info.iconForPlugin(plugin)) icon = UIImage::imageNamed(*name);
        cell->imageView()->setImage(icon);
        cell->imageView()->setTintColor(UIColor::orangeColor());
        return cell;
    }

    void tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        table.deselectRowAtIndexPathAnimated(indexPath, true);
        // Holds the controller for the whole call, since the delegate reached from it may let go
        // of the sheet before it returns.
        auto keep = owner_.shared_from_this();
        owner_.selectRowAtIndexPath(indexPath);
    }

private:
    // The sheet owns this object and outlives it.
    StartExportViewController& owner_;
};

// SheetTableSource keeps a plain reference to *this; the controller owns it through source_.
StartExportViewController::StartExportViewController(std::shared_ptr<ExportContainer> container)
    : exportContainer_(std::move(container)), source_(std::make_shared<SheetTableSource>(*this)) {}

StartExportViewController::~StartExportViewController() {
    // Detaches SheetTableSource from a table that may outlive the controller, since its owner_
    // reference would then dangle.
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

std::shared_ptr<StartExportViewController> StartExportViewController::initWithExportContainer(std::shared_ptr<ExportContainer> container) {
    return std::make_shared<StartExportViewController>(std::move(container));
}

std::shared_ptr<UITableView> StartExportViewController::tableView() {
    // Asking for view() runs loadView when needed, so callers get a table even before the sheet is
    // shown.
    view();
    return tableView_;
}

void StartExportViewController::loadView() {
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(tableView_);
}

void StartExportViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The format must be restored first, because plugins(), first reached when the table asks for
    // rows, filters by exportFormat_. loadPageSize triggers the one-time size estimate through
    // supportedResolutions.
    loadExportFormat();
    loadPageSize();
    const auto count = exportContainer_->exportables().size();
    if (exportContainer_->hasMultipleExportables()) {
        // Example: three documents give "Export 3 documents".
        setTitle(fillFormat(NSLocalizedString(exportContainer_->hasDocuments() ? "Export %llu documents" : "Export %llu pages"),
                            {std::to_string(count)}));
    } else {
        setTitle(NSLocalizedString("Export"));
    }
    tableView_->setDataSource(source_);
    tableView_->setDelegate(source_);
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto self = std::static_pointer_cast<StartExportViewController>(weakSelf.lock())) self->close();
        }));
}

void StartExportViewController::close() {
    // Keeps the controller alive while the delegate dismisses it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->startExportViewControllerDismissed(*this);
}

const std::vector<ExportFormat>& StartExportViewController::supportedFormats() {
    if (!supportedFormats_) {
        // Documents can be exported only as PDF. Other jobs offer JPEG then PDF, and
        // changeExportFormat cycles in this order.
        if (exportContainer_->hasDocuments()) {
            supportedFormats_ = std::vector<ExportFormat>{ExportFormatPDF};
        } else {
            supportedFormats_ = std::vector<ExportFormat>{ExportFormatJPEG, ExportFormatPDF};
        }
    }
    return *supportedFormats_;
}

const PdfSizeEstimate& StartExportViewController::fileSizes() {
    // Computed on first use only, so later changes to the container's exportables are not
    // reflected.
    if (!fileSizes_) fileSizes_ = PdfGenerator::instance().estimatedByteSizeForExportables(exportContainer_->exportables());
    return *fileSizes_;
}

// Offers Actual, then Large, Medium and Small only where that estimate is strictly below Actual,
// compared in single precision. Example: Actual 2,000,000, Large 2,000,000, Medium 900,000, Small
// 300,000 gives {Actual, Medium, Small}. An Actual of 0 offers only Actual.
const std::vector<std::string>& StartExportViewController::supportedResolutions() {
    if (!supportedResolutions_) {
        std::vector<std::string> offered{kActual};
        const auto& sizes = fileSizes();
        auto sizeOf = [&sizes](const std::string& key) {
            auto it = sizes.find(key);
            return it == sizes.end() ? 0.0f : static_cast<float>(it->second);
        };
        const float actual = sizeOf(kActual);
        if (actual > 0) {
            for (const char* smaller : {"PDFSizeLarge", "PDFSizeMedium", "PDFSizeSmall"}) {
                if (sizeOf(smaller) < actual) offered.push_back(smaller);
            }
        }
        supportedResolutions_ = std::move(offered);
    }
    return *supportedResolutions_;
}

void StartExportViewController::loadExportFormat() {
    // No stored value or the JPEG value asks for JPEG, and the PDF value asks for PDF. Any other
    // text asks for the first supported format. A wish that is not offered, such as JPEG for
    // documents, falls back to PDF.
    const auto stored = Settings::sharedSettings().previousFileFormat();
    std::optional<ExportFormat> wanted;
    if (!stored || *stored == kPreviousJPEG) {
        wanted = ExportFormatJPEG;
    } else if (*stored == kPreviousPDF) {
        wanted = ExportFormatPDF;
    } else if (!supportedFormats().empty()) {
        wanted = supportedFormats().front();
    }
    const auto& offered = supportedFormats();
    exportFormat_ = wanted && std::find(offered.begin(), offered.end(), *wanted) != offered.end() ? *wanted : ExportFormatPDF;
}

void StartExportViewController::loadPageSize() {
    // A stored resolution is kept only if it is still offered, otherwise Actual (the front).
    // Example: stored Small whose estimate is not below Actual becomes Actual.
    const std::string stored = Settings::sharedSettings().previousFileResolution();
    const auto& offered = supportedResolutions();
    fileResolution_ = std::find(offered.begin(), offered.end(), stored) != offered.end() ? stored : offered.front();
}

// Missing or empty stored text gives the plug-in table's order. Otherwise stored names are taken
// first, dropping repeats and names not in the table, and the rest follow in table order. Example:
// table {A,B,C}, stored "C:X:C:A" gives {C,A,B}.
std::vector<std::string> StartExportViewController::pluginOrder() const {
    const auto table = ExportInfo::sharedExportInfo().exportPlugins();
    const auto stored = NSUserDefaults::standardUserDefaults()->stringForKey(kPluginOrderKey);
    if (!stored || stored->empty()) return table;
    FVLogInfo("Plugin order: {}", *stored);
    std::vector<std::string> order;
    std::set<std::string> taken;
    for (const auto& name : split(*stored, ':')) {
        if (taken.count(name) || std::find(table.begin(), table.end(), name) == table.end()) continue;
        order.push_back(name);
        taken.insert(name);
    }
    for (const auto& name : table) {
        if (!taken.count(name)) order.push_back(name);
    }
    return order;
}

// Moves the chosen plug-in to the front and stores the list joined with ':', so the last one used
// is listed first next time. A name outside the table is stored but dropped by the next
// pluginOrder.
void StartExportViewController::savePluginOrder(const std::string& pluginName) const {
    auto order = pluginOrder();
    order.erase(std::remove(order.begin(), order.end(), pluginName), order.end());
    order.insert(order.begin(), pluginName);
    std::string joined;
    for (const auto& name : order) joined += (joined.empty() ? "" : ":") + name;
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(Value(joined), kPluginOrderKey);
    defaults->synchronize();
}

bool StartExportViewController::pluginCanDeliver(const std::string& pluginName) {
    // A connector counts when a class named after the plug-in plus "Engine" is registered.
    return ExportWorkflow::pluginHasOwnWorkflow(pluginName) || ClassRegistry<Engine>::shared().exists(pluginName + "Engine");
}

// The filters run in order over pluginOrder: multiple items, multiple pages, the current format,
// then delivery. The cache depends on exportFormat_, so formatChanged must reset it; a format
// other than PDF or JPEG yields no plug-ins.
const std::vector<std::string>& StartExportViewController::plugins() {
    if (!plugins_) {
        const auto& info = ExportInfo::sharedExportInfo();
        const bool several = exportContainer_->hasMultipleExportables();
        const bool documents = exportContainer_->hasDocuments();
        std::vector<std::string> offered;
        for (const auto& plugin : pluginOrder()) {
            if (several && !info.supportsMultipleExportablesForPlugin(plugin)) continue;
            if (documents && !info.supportsMultiplePagesForPlugin(plugin)) continue;
            const bool formatOK = exportFormat_ == ExportFormatPDF    ? info.supportsPdfForPlugin(plugin)
                                  : exportFormat_ == ExportFormatJPEG ? info.supportsJpegForPlugin(plugin)
                                                                      : false;
            if (!formatOK) continue;
            // A plug-in that could not deliver would end the export with nothing sent.
            if (!pluginCanDeliver(plugin)) continue;
            offered.push_back(plugin);
        }
        plugins_ = std::move(offered);
    }
    return *plugins_;
}

std::string StartExportViewController::formatTitle(ExportFormat format) {
    return NSLocalizedString(format == ExportFormatJPEG ? "JPEG" : "PDF");
}

std::optional<std::string> StartExportViewController::fileSizeTitle(const std::string& resolution) {
    // Unknown keys give no title; the resolution list then shows the raw key, and the settings row
    // an empty title.
    if (resolution == "PDFSizeActual") return NSLocalizedString("Actual");
    if (resolution == "PDFSizeLarge") return NSLocalizedString("Large");
    if (resolution == "PDFSizeMedium") return NSLocalizedString("Medium");
    if (resolution == "PDFSizeSmall") return NSLocalizedString("Small");
    return std::nullopt;
}

// Uses decimal units. The 999.5 threshold moves a value that would round to 1000 up a unit:
// 999,600 bytes is 999.6 KB, which becomes "1.0 MB". 1,234,000 bytes gives "1.2 MB" and 532 gives
// "532 bytes"; TB is the largest unit.
std::string StartExportViewController::byteCountString(int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes whole, larger units with one decimal.
    if (unit == 0) return fmt::format("{} {}", static_cast<int64_t>(std::lround(value)), units[unit]);
    return fmt::format("{:.1f} {}", value, units[unit]);
}

std::string StartExportViewController::fileSizeDisplayString(const std::string& resolution) {
    const auto& sizes = fileSizes();
    auto it = sizes.find(resolution);
    // A resolution missing from the estimate shows as "Zero KB"; fractions of a byte are cut off.
    return byteCountString(it == sizes.end() ? 0 : static_cast<int64_t>(it->second));
}

// Built once; each value is the format's enum number, which radioViewControllerDidSelectValue
// turns back into an ExportFormat.
std::shared_ptr<FVRadioViewController> StartExportViewController::formatRadioViewController() {
    if (!formatRadio_) {
        std::vector<std::string> titles;
        std::vector<Value> values;
        for (auto format : supportedFormats()) {
            titles.push_back(formatTitle(format));
            values.emplace_back(static_cast<int64_t>(format));
        }
        formatRadio_ = FVRadioViewController::initWithTitlesSubtitlesValues(titles, {}, values);
        formatRadio_->setTitle(NSLocalizedString("Format"));
        formatRadio_->setDelegate(std::dynamic_pointer_cast<FVRadioViewControllerDelegate>(shared_from_this()));
    }
    return formatRadio_;
}

std::shared_ptr<FVRadioViewController> StartExportViewController::resolutionRadioViewController() {
    if (!resolutionRadio_) {
        std::vector<std::string> titles, subtitles;
        std::vector<Value> values;
        for (const auto& resolution : supportedResolutions()) {
            // Each option shows its title with its estimated size as the subtitle; the value is
            // the resolution key itself.
            titles.push_back(fileSizeTitle(resolution).value_or(resolution));
            subtitles.push_back(fileSizeDisplayString(resolution));
            values.emplace_back(resolution);
        }
        resolutionRadio_ = FVRadioViewController::initWithTitlesSubtitlesValues(titles, subtitles, values);
        resolutionRadio_->setTitle(NSLocalizedString("Resolution"));
        resolutionRadio_->setDelegate(std::dynamic_pointer_cast<FVRadioViewControllerDelegate>(shared_from_this()));
    }
    return resolutionRadio_;
}

void StartExportViewController::selectRowAtIndexPath(const NSIndexPath& indexPath) {
    // Row 0 of section 0 is the format; any other row there is the resolution, and section 1 holds
    // the plug-ins.
    if (indexPath.section() == 0 && indexPath.row() == 0) {
        if (supportedFormats().size() < 2) {
            UIAlertViewHelpers::alertWithBody(
                NSLocalizedString("Cannot Change Format"),
                NSLocalizedString("You are exporting a document with multiple pages. Only the PDF format is available for such "
                                  "documents. Select an individual page to export it as JPEG."));
        } else if (auto navigation = navigationController()) {
            navigation->pushViewControllerAnimated(formatRadioViewController(), true);
        }
    } else if (indexPath.section() == 0) {
        if (supportedResolutions().size() < 2) {
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("Cannot Change Resolution"),
                                              NSLocalizedString("Your document's original resolution is already very low."));
        } else if (auto navigation = navigationController()) {
            navigation->pushViewControllerAnimated(resolutionRadioViewController(), true);
        }
    } else {
        const auto& offered = plugins();
        const auto row = static_cast<size_t>(indexPath.row());
        // The row is checked against the list so a stale row does nothing, and the name is passed
        // as a copy rather than a reference into plugins_.
        if (row < offered.size()) doneWithPluginName(std::string(offered[row]));
    }
}

void StartExportViewController::radioViewControllerDidSelectValue(FVRadioViewController& controller, const Value& value) {
    // The sender is recognised by address; a pick from any other radio list is ignored.
    const bool fromResolution = resolutionRadio_ && &controller == resolutionRadio_.get();
    const bool fromFormat = formatRadio_ && &controller == formatRadio_.get();
    if (!fromResolution && !fromFormat) return;
    // Returns to the sheet before applying the pick, so the row reloads below run on the visible
    // table.
    if (auto navigation = navigationController())
        navigation->popToViewControllerAnimated(std::static_pointer_cast<UIViewController>(shared_from_this()), true);
    if (fromResolution) {
        // A value that is not text leaves the resolution unchanged, though the row is still
        // reloaded.
        if (auto text = value.stringValue()) fileResolution_ = *text;
        resolutionChanged();
    } else {
        if (value.isNumber()) exportFormat_ = static_cast<ExportFormat>(value.asInteger());
        formatChanged();
    }
}

void StartExportViewController::swipedSettingsCell(const std::shared_ptr<UIView>& cell) {
    if (!std::dynamic_pointer_cast<UITableViewCell>(cell)) return;
    // Tag 0 marks the format row; any other tag steps the resolution.
    if (cell->tag() != 0) {
        changeExportResolution();
    } else {
        changeExportFormat();
    }
}

void StartExportViewController::changeExportFormat() {
    const auto& offered = supportedFormats();
    if (offered.size() < 2) return;
    auto it = std::find(offered.begin(), offered.end(), exportFormat_);
    // Steps to the next supported format, wrapping to the first; an unknown current format also
    // restarts at the first. Example: JPEG, then PDF, then JPEG.
    exportFormat_ = (it == offered.end() || std::next(it) == offered.end()) ? offered.front() : *std::next(it);
    formatChanged();
}

void StartExportViewController::changeExportResolution() {
    const auto& offered = supportedResolutions();
    if (offered.size() < 2) return;
    auto it = std::find(offered.begin(), offered.end(), fileResolution_);
    // Same stepping over the resolutions: Actual, Large, Medium, Small, then Actual again,
    // skipping any that are not offered.
    fileResolution_ = (it == offered.end() || std::next(it) == offered.end()) ? offered.front() : *std::next(it);
    resolutionChanged();
}

void StartExportViewController::formatChanged() {
    auto table = tableView();
    // Copied by value because plugins_.reset below destroys the cached vector.
    const std::vector<std::string> before = plugins();
    // The table must hold the old rows before the list changes under it: a table that has not
    // been shown yet would otherwise count the new list as the old one.
    table->numberOfRowsInSection(1);
    plugins_.reset();
    const std::vector<std::string>& after = plugins();
    table->beginUpdates();
    std::vector<NSIndexPath> gone, added;
    // Diffs the old and new lists in one update: vanished plug-ins are deleted at their old row,
    // kept ones move from old to new row, and new ones are inserted at their new row. Example:
    // {A,B,C} to {B,D} deletes rows 0 and 2, moves B from 1 to 0, and inserts D at 1.
    for (size_t i = 0; i < before.size(); ++i) {
        auto it = std::find(after.begin(), after.end(), before[i]);
        if (it == after.end()) {
            gone.push_back(NSIndexPath::indexPathForRowInSection(static_cast<long>(i), 1));
        } else {
            table->moveRowAtIndexPathToIndexPath(NSIndexPath::indexPathForRowInSection(static_cast<long>(i), 1),
                                                 NSIndexPath::indexPathForRowInSection(static_cast<long>(it - after.begin()), 1));
        }
    }
    for (size_t i = 0; i < after.size(); ++i) {
        if (std::find(before.begin(), before.end(), after[i]) == before.end())
            added.push_back(NSIndexPath::indexPathForRowInSection(static_cast<long>(i), 1));
    }
    if (!gone.empty()) table->deleteRowsAtIndexPathsWithRowAnimation(gone, UITableViewRowAnimation::Fade);
    if (!added.empty()) table->insertRowsAtIndexPathsWithRowAnimation(added, UITableViewRowAnimation::Fade);
    table->endUpdates();
    // Reloads the format row so it shows the new format.
    table->reloadRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(0, 0)}, UITableViewRowAnimation::Right);
}

void StartExportViewController::resolutionChanged() {
    // Row 1 of section 0 is the resolution row.
    tableView()->reloadRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(1, 0)}, UITableViewRowAnimation::Right);
}

void StartExportViewController::doneWithPluginName(const std::string& pluginName) {
    // Keeps the controller alive while the delegate closes the sheet.
    auto keep = shared_from_this();
    auto& settings = Settings::sharedSettings();
    // The choices are stored for the next sheet, then written into the container before the
    // delegate receives it.
    settings.setPreviousFileFormat(exportFormat_ == ExportFormatJPEG ? kPreviousJPEG : kPreviousPDF);
    settings.setPreviousFileResolution(fileResolution_);
    FVLogInfo("The export format will be {}", static_cast<int>(exportFormat_));
    savePluginOrder(pluginName);
    exportContainer_->setFormat(exportFormat_);
    exportContainer_->setResolution(fileResolution_);
    exportContainer_->setPlugin(pluginName);
    if (auto d = delegate()) d->startExportViewControllerDidSelectPluginNameExportContainer(*this, pluginName, exportContainer_);
}
