// The three plug-ins' forms are found by plug-in name, and the Drive form writes its switch.
#include <gtest/gtest.h>

#include "Foundation/NSBundle.h"
#include "export/ExportContainer.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "plugins/box/BoxEngine.h"
#include "plugins/dropbox/DropboxEngine.h"
#include "plugins/dropbox/DropboxForms.h"
#include "plugins/googledrive/GoogleDocsEngine.h"
#include "plugins/googledrive/GoogleDocsForms.h"
#include "support/DataRoot.h"

namespace {

// Each test gets the data-root fixture's set-up and then registers the three connectors, so
// lookups by the names "Dropbox", "Box" and "GoogleDocs" have something to find.
class CloudFormsTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DropboxEngine::registerEngine();
        BoxEngine::registerEngine();
        GoogleDocsEngine::registerEngine();
    }
    // Builds a fresh job of one exportable titled "Scan", of type "document" and with no UID,
    // aimed at the given plug-in. Every call makes a new container, so two calls never share
    // options.
    static std::shared_ptr<ExportContainer> jobFor(const std::string& plugin) {
        auto container = ExportContainer::initWithExportables({Exportable::initWithTitleTypeUID("Scan", "document", std::nullopt)});
        container->setPlugin(plugin);
        return container;
    }
};

TEST_F(CloudFormsTest, EachPluginFindsItsForms) {
    // For each name, the export form must be found from a job and the settings form by name alone,
    // and the settings form must report that same name back.
    for (const std::string plugin : {"Dropbox", "Box", "GoogleDocs"}) {
        SCOPED_TRACE(plugin);
        EXPECT_TRUE(ExportViewController::exportViewControllerForExportContainer(*jobFor(plugin)));
        auto settings = ExportSettingsViewController::exportSettingsViewControllerForPlugin(plugin);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->pluginName(), plugin);
    }
    // Beyond merely existing, the Dropbox forms must be Dropbox's own subclasses, and its export
    // form labels the directory "Folder" where Drive's says "Collection".
    EXPECT_TRUE(std::dynamic_pointer_cast<DropboxExportSettingsViewController>(ExportSettingsViewController::exportSettingsViewControllerForPlugin("Dropbox")));
    auto dropbox = std::dynamic_pointer_cast<DropboxExportViewController>(ExportViewController::exportViewControllerForExportContainer(*jobFor("Dropbox")));
    ASSERT_TRUE(dropbox);
    EXPECT_EQ(dropbox->titleForDirectoryLabel(), "Folder");
}

TEST_F(CloudFormsTest, TheDriveFormWritesItsOCRSwitchIntoTheJob) {
    auto form = std::dynamic_pointer_cast<GoogleDocsExportViewController>(ExportViewController::exportViewControllerForExportContainer(*jobFor("GoogleDocs")));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->titleForDirectoryLabel(), "Collection");
    // The form is looked up with one job and then handed a second, so the checks below show that
    // options land in the job it was last given.
    auto job = jobFor("GoogleDocs");
    form->setExportContainer(job);
    // The OCR switch is only checked after viewDidLoad, and it starts off.
    form->viewDidLoad();
    ASSERT_TRUE(form->ocrBoolean());
    EXPECT_EQ(form->ocrBoolean()->title(), "OCR");
    EXPECT_FALSE(form->ocrBoolean()->boolValue());
    // Each call writes the switch's current state under GoogleDriveOCR, so the stored value
    // follows the switch: false first, then true after the switch is turned on.
    form->prepareExportDataForSending();
    EXPECT_EQ(job->pluginOptions()->at(GoogleDriveOCR), Value(false));
    form->ocrBoolean()->setBoolValue(true);
    form->prepareExportDataForSending();
    EXPECT_EQ(job->pluginOptions()->at(GoogleDriveOCR), Value(true));
}

}  // namespace
