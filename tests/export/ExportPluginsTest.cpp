// The plug-in table, the connector base and its reports, and each plug-in's remembered choices,
// with the Recorder test plug-in as the connector.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "export/Engine.h"
#include "export/ExportInfo.h"
#include "export/ExportUserDefaults.h"
#include "support/DataRoot.h"
#include "support/RecordingEngine.h"

namespace folivo::test {
namespace {

// Each test starts on a fresh data root with the Recorder connector installed. Teardown drains the
// main run loop before uninstalling, so reports a test left queued are delivered while the
// connector is still installed; it then resets the main loop before the data root goes.
class ExportPluginsTest : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        RecorderEngine::install();
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        RecorderEngine::uninstall();
        RunLoop::main().reset();
        DataRootTest::TearDown();
    }
};

// One object acts as the export, login and directory delegate and turns every callback into a text
// line, so a test can check the whole sequence of reports with a single vector comparison.
class ReportLog : public EngineExportDelegate, public ExportEngineLoginDelegate, public ExportEngineDirectoryContentDelegate {
public:
    void engineDidExport() override { note("done"); }
    void engineFailedToExportWithError(const NSError& error) override { note("failed " + error.localizedDescription()); }
    void engineUploadProgress(double progress) override { note("progress " + Value(progress).description()); }
    void engineDidLogin() override { note("login"); }
    // A sign-in that ended without an error is written as "(abandoned)", which keeps it apart from
    // one that failed with a message.
    void engineLoginFailedWithError(const std::optional<NSError>& error) override {
        note("login failed " + (error ? error->localizedDescription() : std::string("(abandoned)")));
    }
    void engineDidLogout() override { note("logout"); }
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                          const std::shared_ptr<ExportDirectoryItem>& directory) override {
        // A null directory is written as "(none)"; directories in the content get a trailing
        // slash. For example, a root titled "Recorder" holding a folder and a file gives "listed
        // Recorder: Scans/ notes.txt".
        std::string line = "listed " + (directory ? directory->displayTitle() : std::string("(none)")) + ":";
        for (const auto& item : content) line += " " + item->displayTitle() + (item->isDirectory() ? "/" : "");
        note(line);
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& error) override {
        note("listing failed " + error.localizedDescription());
    }

    // Every report must arrive on the main thread; the line is attached to the failure so the
    // offending callback can be identified.
    void note(std::string line) {
        EXPECT_TRUE(isMainThread()) << line;
        lines.push_back(std::move(line));
    }
    // Reports in the order they arrived.
    std::vector<std::string> lines;
};

// Clears any table set for testing so the shared table is the shipped one, then checks each row's
// flags against the lists below. Adding or changing a row means updating these lists.
TEST(ExportInfoTable, TheShippedTableMeetsWhatThePipelineRequiresOfItsRows) {
    ExportInfo::setSharedExportInfoForTesting(std::nullopt);
    const auto& info = ExportInfo::sharedExportInfo();
    const std::vector<std::string> signingIn = {"Dropbox", "Box", "GoogleDocs", "Evernote", "Expensify", "OneNote", "SkyDrive", "WebDav", "FTP"};
    const std::vector<std::string> singleExportable = {"AirPrint", "CloudDrive", "OtherApps", "DizereVad"};
    const std::vector<std::string> listingFolders = {"Dropbox", "Box", "GoogleDocs", "Evernote", "OneNote", "SkyDrive", "WebDav", "FTP"};
    auto in = [](const std::vector<std::string>& list, const std::string& name) { return std::find(list.begin(), list.end(), name) != list.end(); };

    const auto plugins = info.exportPlugins();
    // The expected order is alphabetical ignoring case: "FTP" sits between "Facebook" and
    // "GoogleDocs", and "DizereVad" comes before "Dropbox".
    EXPECT_EQ(plugins, (std::vector<std::string>{"AirPrint", "Box", "CameraRoll", "CloudDrive", "DizereVad", "Dropbox", "Email", "Evernote",
                                                 "Expensify", "Facebook", "FTP", "GoogleDocs", "OneNote", "OtherApps", "SkyDrive", "Twitter",
                                                 "WebDav"}));
    const auto images = NSBundle::mainBundle().resourcePath() / "images";
    for (const auto& plugin : plugins) {
        SCOPED_TRACE(plugin);
        auto title = info.titleForPlugin(plugin);
        ASSERT_TRUE(title);
        // The title must have a non-empty entry in the OtherLocalizable strings table.
        EXPECT_NE(NSLocalizedStringFromTable(*title, "OtherLocalizable"), "") << "a title of the strings table";
        auto icon = info.iconForPlugin(plugin);
        ASSERT_TRUE(icon);
        // The icon name must match a PNG file in the bundle's images folder.
        EXPECT_TRUE(std::filesystem::is_regular_file(images / (*icon + ".png")));
        EXPECT_EQ(info.needsExportViewForPlugin(plugin), plugin != "CameraRoll");
        EXPECT_EQ(info.needsCredentialsForPlugin(plugin), in(signingIn, plugin));
        EXPECT_EQ(info.requiresFolder(plugin), in(listingFolders, plugin));
        EXPECT_EQ(info.supportsMultipleExportablesForPlugin(plugin), !in(singleExportable, plugin));
        const bool socialSheet = plugin == "Facebook" || plugin == "Twitter";
        // PDF is off for CameraRoll and the two social sheets, multiple pages are off only for the
        // social sheets, and JPEG is on everywhere.
        EXPECT_EQ(info.supportsPdfForPlugin(plugin), plugin != "CameraRoll" && !socialSheet);
        EXPECT_EQ(info.supportsMultiplePagesForPlugin(plugin), !socialSheet);
        EXPECT_TRUE(info.supportsJpegForPlugin(plugin));
        // Checked in one direction only: any plug-in that supports auto-upload must be one that
        // signs in.
        if (info.supportsAutoUpload(plugin)) {
            EXPECT_TRUE(in(signingIn, plugin)) << "auto-upload needs a connector";
        }
    }
    // The level is optional, and Evernote's 0 is a present value. EXPECT_FALSE on Dropbox tests
    // that no level exists at all, not that it is zero.
    EXPECT_EQ(info.hierarchyLevel("Evernote"), 0);
    EXPECT_EQ(info.hierarchyLevel("OneNote"), 1);
    EXPECT_FALSE(info.hierarchyLevel("Dropbox"));
    EXPECT_EQ(info.localizedTitleForPlugin("GoogleDocs"), "Google Drive");
}

// Builds a table from a literal dictionary whose values have unusual types, to show how each
// lookup reads them and what a plug-in missing from the table gets.
TEST(ExportInfoTable, AnUnknownPluginReadsTheDefaultsAndTheOrderIgnoresCase) {
    ExportInfo info(Value(Value::Dictionary{
        {"FTP", Value(Value::Dictionary{{"hierarchyLevel", Value(-1)}})},
        {"Facebook", Value(Value::Dictionary{{"supportsJPEG", Value(0)}, {"hierarchyLevel", Value(2.0)}, {"icon", Value(7)}})},
        {"DizereVad", Value(Value::Dictionary{{"title", Value("Fax")}, {"needsCredentials", Value("YES")}})},
    }));
    // Only the dictionary's keys are listed, sorted ignoring case.
    EXPECT_EQ(info.exportPlugins(), (std::vector<std::string>{"DizereVad", "Facebook", "FTP"}));
    // For an unknown plug-in: JPEG on, no credentials, an export view, no folder, no level, an
    // empty link, no hierarchy flag and no title.
    EXPECT_TRUE(info.supportsJpegForPlugin("Nothing"));
    EXPECT_FALSE(info.needsCredentialsForPlugin("Nothing"));
    EXPECT_TRUE(info.needsExportViewForPlugin("Nothing"));
    EXPECT_FALSE(info.requiresFolder("Nothing"));
    EXPECT_FALSE(info.hierarchyLevel("Nothing"));
    EXPECT_EQ(info.linkToLearnMoreForPlugin("Nothing"), "");
    EXPECT_FALSE(info.hasNoFolderHierarchy("Nothing"));
    EXPECT_FALSE(info.titleForPlugin("Nothing"));
    EXPECT_EQ(info.localizedTitleForPlugin("Nothing"), "Nothing") << "a plug-in without a title shows its name";
    // Lookups fall back in steps: no title gives the plug-in name, and a title with no translation
    // is shown as written.
    EXPECT_EQ(info.localizedTitleForPlugin("DizereVad"), "Fax") << "a title without a translation shows as written";
    // The string "YES" reads as true.
    EXPECT_TRUE(info.needsCredentialsForPlugin("DizereVad"));
    // The number 0 reads as false.
    EXPECT_FALSE(info.supportsJpegForPlugin("Facebook"));
    // A double 2.0 reads as level 2.
    EXPECT_EQ(info.hierarchyLevel("Facebook"), 2);
    // FTP's stored -1 reads as no level at all.
    EXPECT_FALSE(info.hierarchyLevel("FTP"));
    // This lookup hands back the stored value unchanged, even though it is a number rather than a
    // string.
    EXPECT_EQ(info.stringForKeyPluginDefaultValue("icon", "Facebook", Value()), Value(7)) << "as stored";
}

// Lookups succeed only for a registered connector name. A plug-in without a connector, an empty
// name and a path-like name all return nothing.
TEST_F(ExportPluginsTest, ConnectorsAreFoundByTheirRegisteredNameOnly) {
    EXPECT_FALSE(Engine::engineForPlugin("Email"));
    EXPECT_FALSE(Engine::engineForPlugin(""));
    EXPECT_FALSE(Engine::engineForPlugin("../Recorder"));
    auto first = Engine::engineForPlugin("Recorder"), second = Engine::engineForPlugin("Recorder");
    ASSERT_TRUE(first && second);
    // Each lookup builds a new instance, so callers never share connector state.
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::dynamic_pointer_cast<RecorderEngine>(first));
    EXPECT_EQ(first->pluginName(), "Recorder");
    EXPECT_EQ(first->defaults()->pluginName(), "Recorder");
    // The bare base class has no name and allows any export. Its three required methods each throw
    // an NSException named "Implement me" with an empty reason.
    auto base = std::make_shared<Engine>();
    EXPECT_EQ(base->pluginName(), "");
    EXPECT_TRUE(base->canExportError(*ExportContainer::initWithExportables({}), nullptr));
    for (auto call : std::vector<std::function<void()>>{[&] { base->hasCredentials(); }, [&] { base->loadContent(nullptr); },
                                                       [&] { base->loginWithViewController(nullptr); }}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), "Implement me");
            EXPECT_EQ(e.reason(), "");
        }
    }
    // Without an override, an error passes through translation unchanged and there is no root
    // directory.
    const NSError error("Recorder", 401, {});
    EXPECT_EQ(base->translateToUserError(error), error);
    EXPECT_FALSE(base->rootDirectory());
}

TEST_F(ExportPluginsTest, ReportsMadeOffTheMainThreadArriveInOrderOnTheMainQueue) {
    auto log = std::make_shared<ReportLog>();
    auto engine = std::static_pointer_cast<RecorderEngine>(Engine::engineForPlugin("Recorder"));
    engine->setExportDelegate(log);
    // Reports made on a worker thread are queued for the main queue, not delivered on the worker.
    std::thread worker([engine] {
        engine->reportProgress(0.25);
        engine->reportProgress(0.5);
        engine->reportError(RecorderEngine::error(507, "Full"));
        engine->reportSuccess();
    });
    worker.join();
    EXPECT_TRUE(log->lines.empty()) << "nothing until the main queue runs";
    // After the test drops its reference, the queued reports still hold the connector. Once they
    // are drained, the last reference goes.
    std::weak_ptr<Engine> weakEngine = engine;
    engine.reset();
    EXPECT_FALSE(weakEngine.expired()) << "a pending report keeps its connector";
    RunLoop::main().runUntilIdle();
    // Delivery keeps call order, with the error between the progress reports and the success.
    // Progress is formatted through Value's description, so 0.25 prints as "0.25".
    EXPECT_EQ(log->lines, (std::vector<std::string>{"progress 0.25", "progress 0.5", "failed Full", "done"}));
    EXPECT_TRUE(weakEngine.expired());

    // The connector holds its delegate weakly. Once the delegate is released, draining the queued
    // didExport and uploadProgress reports must still pass quietly.
    auto gone = std::make_shared<ReportLog>();
    auto other = Engine::engineForPlugin("Recorder");
    other->setExportDelegate(gone);
    other->didExport();
    other->uploadProgress(1);
    std::weak_ptr<ReportLog> weakGone = gone;
    gone.reset();
    EXPECT_TRUE(weakGone.expired()) << "the connector keeps no delegate alive";
    EXPECT_NO_FATAL_FAILURE(RunLoop::main().runUntilIdle());
}

TEST_F(ExportPluginsTest, TheRecorderRecordsSendsListsSignsInAndOut) {
    auto log = std::make_shared<ReportLog>();
    auto engine = Engine::engineForPlugin("Recorder");
    engine->setLoginDelegate(log);
    engine->setDirectoryDelegate(log);
    engine->setExportDelegate(log);

    // The title contains a colon, which is not kept in the exported file name below.
    auto exportable = Exportable::initWithTitleTypeUID("Tax: 2015", "Document", "U1");
    auto job = ExportContainer::initWithExportables({exportable});
    job->setResolution(std::string(PDFSizeActual));
    job->setDestinationID("/Scans");
    (*job->pluginOptions())["kShare"] = Value(true);
    engine->send(job);
    ASSERT_EQ(RecorderEngine::script().sends.size(), 1u);
    const auto& sent = RecorderEngine::script().sends.front();
    // The rendered file is named from the UID and resolution ("U1-PDFSizeActual.pdf"). The
    // exported name comes from the title with the colon replaced by a dash: "Tax: 2015" becomes
    // "Tax- 2015.pdf".
    EXPECT_EQ(sent.file.filename(), "U1-PDFSizeActual.pdf");
    EXPECT_EQ(sent.exportedFilename, "Tax- 2015.pdf");
    EXPECT_EQ(sent.destinationID, "/Scans");
    EXPECT_EQ(sent.title, "Tax: 2015");
    EXPECT_EQ(sent.pluginOptions, (Value::Dictionary{{"kShare", Value(true)}}));
    // Success is reported through the engine recorded with the send, and it shows up first in the
    // log below.
    sent.engine->reportSuccess();

    // The script gives the root one folder and one file. "/Gone" has no entry, so listing it
    // fails.
    RecorderEngine::script().folders["/"] = {RecorderEngine::folder("Scans", "/Scans"),
                                              ExportDirectoryItem::fileWithDisplayTitleEngineObject("notes.txt", Value("/notes.txt"))};
    engine->loadContent(engine->rootDirectory());
    engine->loadContent(RecorderEngine::folder("Gone", "/Gone"));
    // The expected lines show the first sign-in failing and the second succeeding, so the scripted
    // failure is used only once.
    RecorderEngine::script().loginFailure = std::optional<NSError>(RecorderEngine::error(401, "Wrong password"));
    engine->loginWithViewController(nullptr);
    engine->loginWithViewController(nullptr);
    // Sends, listings and sign-ins report through the queue. Logout's line still comes last, after
    // the drained reports.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(engine->hasCredentials());
    engine->logout();
    EXPECT_FALSE(engine->hasCredentials());
    EXPECT_EQ(log->lines, (std::vector<std::string>{"done", "listed Recorder: Scans/ notes.txt", "listing failed No such folder: /Gone",
                                                    "login failed Wrong password", "login", "logout"}));
    // An unauthorized error becomes code 1 in ExportErrorDomain and keeps its message.
    const NSError translated = engine->translateToUserError(RecorderEngine::error(RecorderEngine::kUnauthorized, "Sign in again"));
    EXPECT_EQ(translated.domain(), "ExportErrorDomain");
    EXPECT_EQ(translated.code(), 1);
    EXPECT_EQ(translated.localizedDescription(), "Sign in again");
}

TEST_F(ExportPluginsTest, AFolderIsRememberedOnlyWithBothKeysAndWrittenWhole) {
    ExportUserDefaults defaults("Recorder");
    auto store = NSUserDefaults::standardUserDefaults();
    // Keys are built as the plug-in name plus "Engine", the folder type, and then
    // "DirectoryTitle", "DirectoryId" or "Enabled".
    EXPECT_EQ(defaults.directoryTitleKeyForType(ExportUserDefaults::DefaultDirectory), "RecorderEngineDefaultDirectoryTitle");
    EXPECT_EQ(defaults.directoryIdKeyForType(ExportUserDefaults::AutoUploadDirectory), "RecorderEngineAutoUploadDirectoryId");
    EXPECT_EQ(defaults.autoUploadEnabledKey(), "RecorderEngineAutoUploadDirectoryEnabled");
    // A plug-in with no connector gets no folder at all. Recorder falls back to its root, titled
    // "Recorder".
    EXPECT_EQ(ExportUserDefaults("Nothing").directoryForType(ExportUserDefaults::DefaultDirectory), nullptr) << "no connector";
    EXPECT_EQ(defaults.directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Recorder") << "the root";

    store->setObjectForKey(Value("Scans"), "RecorderEngineDefaultDirectoryTitle");
    // A remembered folder needs both its title and its id; the title alone still gives the root.
    EXPECT_EQ(defaults.directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Recorder") << "one key of two";
    store->setObjectForKey(Value("/Scans"), "RecorderEngineDefaultDirectoryId");
    auto remembered = defaults.directoryForType(ExportUserDefaults::DefaultDirectory);
    EXPECT_EQ(remembered->displayTitle(), "Scans");
    EXPECT_EQ(remembered->engineObject(), Value("/Scans"));
    EXPECT_TRUE(remembered->isDirectory());

    // A title containing a control character is refused, and both stored keys keep their old
    // values, so a folder is written whole or not at all.
    EXPECT_FALSE(defaults.setDirectoryForType(*RecorderEngine::folder("Bad\x01title", "/Bad"), ExportUserDefaults::DefaultDirectory));
    EXPECT_EQ(store->stringForKey("RecorderEngineDefaultDirectoryTitle"), "Scans");
    EXPECT_EQ(store->stringForKey("RecorderEngineDefaultDirectoryId"), "/Scans");

    // A folder without an id is accepted, yet no id key is stored, so reading it back gives the
    // root.
    EXPECT_TRUE(defaults.setDirectoryForType(ExportDirectoryItem("No id", true, Value()), ExportUserDefaults::AutoUploadDirectory));
    EXPECT_FALSE(store->objectForKey("RecorderEngineAutoUploadDirectoryId"));
    EXPECT_EQ(defaults.directoryForType(ExportUserDefaults::AutoUploadDirectory)->displayTitle(), "Recorder");
    // Clearing the auto-upload folder leaves the default folder as it was.
    defaults.clearDirectoryForType(ExportUserDefaults::AutoUploadDirectory);
    EXPECT_EQ(defaults.directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Scans") << "the types are independent";
}

TEST_F(ExportPluginsTest, LogoutForgetsBothFoldersAndTheSwitch) {
    auto defaults = ExportUserDefaults::defaultsForPlugin("Recorder");
    defaults->setDirectoryForType(*RecorderEngine::folder("A", "/A"), ExportUserDefaults::DefaultDirectory);
    defaults->setDirectoryForType(*RecorderEngine::folder("B", "/B"), ExportUserDefaults::AutoUploadDirectory);
    defaults->setAutoUploadEnabled(true);
    (*defaults)["Dropbox"]->setAutoUploadEnabled(true);
    (*defaults)["FTP"]->setAutoUploadEnabled(false);
    std::vector<std::string> enabled;
    for (const auto& each : ExportUserDefaults::exportPluginsWithAutoUploadEnabled()) enabled.push_back(each->pluginName());
    // Only plug-ins whose switch is on are listed, so FTP, switched off, is left out.
    EXPECT_EQ(enabled, (std::vector<std::string>{"Dropbox", "Recorder"}));

    auto log = std::make_shared<ReportLog>();
    auto engine = Engine::engineForPlugin("Recorder");
    engine->setLoginDelegate(log);
    engine->logout();
    // Logout reports once and right away; no run loop is drained before this check.
    EXPECT_EQ(log->lines, std::vector<std::string>{"logout"});
    // Logout turns off the switch and sends both folder types back to the root.
    EXPECT_FALSE(defaults->isAutoUploadEnabled());
    for (auto type : {ExportUserDefaults::DefaultDirectory, ExportUserDefaults::AutoUploadDirectory})
        EXPECT_EQ(defaults->directoryForType(type)->displayTitle(), "Recorder");
    EXPECT_TRUE((*defaults)["Dropbox"]->isAutoUploadEnabled()) << "other plug-ins keep theirs";
}

}  // namespace
}  // namespace folivo::test
