/*
 * Builds a note from an export job and sends it through the shared session's note store, and loads
 * the account's notebooks and tags for use as folders and tag choices. send has
 * noteWithExportContainer read the job's file into memory, attach it as the note's single resource
 * and point to it from the body by its MD5 in hex; the createNote answer reaches didExport or
 * failedToExportWithError only while the engine still exists. startSessionWithSuccessFailure runs
 * listNotebooks and then listTags, stores their results in the engine's fields, and loadContent
 * turns the stored notebooks into folders. Default tags and location sharing are kept in the
 * standard user defaults.
 */
#include "plugins/evernote/EvernoteEngine.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include <openssl/evp.h>

#include "Dispatch/Dispatch.h"
#include "Foundation/Digest.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString+Comparison.h"
#include "Foundation/NSString+Markup.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
#include "export/ExportUserDefaults.h"
#include "export/Exportable.h"
#include "plugins/evernote/EvernoteForms.h"
#include "plugins/evernote/EvernoteSession.h"
#include "plugins/kit/ServiceSettings.h"
#include "store/ErrorMatcher.h"

namespace {

// EVP_Digest sets length to the digest size, 16 for MD5, so the result is the raw hash that the
// bodyHash field expects; the hex form for the body is made separately.
std::string md5OfNoteBytes(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The notebook's name becomes the folder title and its guid the folder's engine object; a missing
// name or guid becomes an empty string.
std::shared_ptr<ExportDirectoryItem> folderOfNotebook(const edam::Notebook& notebook) {
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(notebook.name.value_or(""),
                                                                      Value(notebook.guid.value_or("")));
}

}  // namespace

void EvernoteEngine::registerEngine() {
    Engine::registerEngineClass<EvernoteEngine>("EvernoteEngine");
    EvernoteExportViewController::registerForms();
}

// Every construction configures the shared session again with the base URL and the consumer key
// and secret from the service settings.
EvernoteEngine::EvernoteEngine() {
    EvernoteSession::sharedSession()->setUp(serviceSetting(kEvernoteBaseURLSetting),
                                            {serviceSetting(kEvernoteConsumerKeySetting), serviceSetting(kEvernoteConsumerSecretSetting)});
}

bool EvernoteEngine::hasCredentials() { return EvernoteSession::sharedSession()->isAuthenticated(); }

void EvernoteEngine::loginWithViewController(const std::shared_ptr<UIViewController>& controller) {
    std::weak_ptr<Engine> weak = shared_from_this();
    // Login counts only when there is no error and the session reports itself authenticated; in
    // every other case the delegate gets the failure, possibly with no error.
    EvernoteSession::sharedSession()->authenticateWithViewController(controller, [weak](std::optional<NSError> error) {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->loginDelegate();
        if (!delegate) return;
        if (!error && EvernoteSession::sharedSession()->isAuthenticated()) delegate->engineDidLogin();
        else delegate->engineLoginFailedWithError(error);
    });
}

void EvernoteEngine::logout() {
    EvernoteSession::sharedSession()->logout();
    Engine::logout();
}

std::shared_ptr<EvernoteNoteStore> EvernoteEngine::noteStore() {
    // The store is cached after the first non-null fetch; a null result is fetched again on the
    // next call.
    if (!noteStore_) noteStore_ = EvernoteSession::sharedSession()->noteStore();
    return noteStore_;
}

std::string EvernoteEngine::contentWithDescription(const std::optional<std::string>& description,
                                                   const std::string& mimeType, const std::string& md5Hex) {
    // The en-media tag's hash must be the hex form of the resource's bodyHash so the body refers
    // to that attachment.
    std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml.dtd\">"
                          "\t\t\t<en-note>";
    // Markup in the user's text would make the note malformed (and the service refuse it).
    if (description) content += NSStringByEscapingMarkup(*description);
    // The break is written even when there is no description.
    content += "<br/>";
    // The mime type is escaped as well, because it goes inside an attribute.
    content += "<en-media type=\"" + NSStringByEscapingMarkup(mimeType) + "\" hash=\"" + md5Hex + "\"/>";
    content += "          </en-note>";
    return content;
}

edam::Resource EvernoteEngine::edamResourceFromFileMimeType(const std::string& bytes, const std::string& mimeType) {
    edam::Resource resource;
    edam::Data data;
    data.bodyHash = md5OfNoteBytes(bytes);
    // The cast cannot overflow: noteWithExportContainer caps files at kMaximumFileBytes, which is
    // 209,715,200 bytes and well below the int32 limit of 2,147,483,647.
    data.size = static_cast<std::int32_t>(bytes.size());
    data.body = bytes;
    resource.data = std::move(data);
    resource.mime = mimeType;
    return resource;
}

std::optional<edam::Note> EvernoteEngine::noteWithExportContainer(const ExportContainer& container, NSError* error) const {
    // The error is filled only when the caller passed a pointer; every failure returns no note.
    auto fail = [error](std::string text) -> std::optional<edam::Note> {
        if (error) *error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileReadUnknownError, std::move(text));
        return std::nullopt;
    };
    auto exportable = container.exportable();
    if (!exportable) return fail("The export has no file.");
    const auto file = exportable->fileToExport();
    std::error_code code;
    const auto size = std::filesystem::file_size(file, code);
    // Both checks share one error_code, so any filesystem failure, or a path that is a directory,
    // gives the same message.
    if (code || !std::filesystem::is_regular_file(file, code)) return fail("The export file could not be read.");
    // The size is checked before the buffer is allocated, so the buffer never exceeds the cap.
    if (size > kMaximumFileBytes) return fail("The export file is too large for a note.");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    // The gcount comparison catches a short read, for example when the file shrank after its size
    // was taken.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.gcount() != static_cast<std::streamsize>(size))
        return fail("The export file could not be read.");

    edam::Note note;
    // No destination leaves the notebook to the service: the account's default notebook.
    if (auto destination = container.destinationID(); destination && !destination->empty()) note.notebookGuid = *destination;
    note.title = container.title();
    // The container must carry plugin options, since they are dereferenced without a check.
    const auto& options = *container.pluginOptions();
    // An absent key and a key holding a null value are both treated as missing.
    auto option = [&options](std::string_view key) -> const Value* {
        auto found = options.find(key);
        return found == options.end() || found->second.isNull() ? nullptr : &found->second;
    };
    const Value* latitude = option(EvernotePluginOptionLatitude);
    const Value* longitude = option(EvernotePluginOptionLongitude);
    // Location is set only when both coordinates are present; a single coordinate is dropped.
    if (latitude && longitude) note.attributes = edam::NoteAttributes{latitude->doubleValue(), longitude->doubleValue()};
    std::optional<std::string> description;
    if (const Value* text = option(EvernotePluginOptionDescription)) description = text->stringValue();
    const std::string mimeType = exportable->mimeType();
    edam::Resource resource = edamResourceFromFileMimeType(bytes, mimeType);
    note.content = contentWithDescription(description, mimeType, Digest::hexString(
        reinterpret_cast<const std::uint8_t*>(resource.data->bodyHash->data()), resource.data->bodyHash->size()));
    note.resources = std::vector<edam::Resource>{std::move(resource)};
    // Tags are read only when the option is an array, and entries that are not strings are
    // skipped. An array with no usable entries still sets an empty tagNames.
    if (const Value* tags = option(EvernotePluginOptionTagNames); tags && tags->isArray()) {
        std::vector<std::string> names;
        for (const auto& tag : tags->asArray())
            if (auto name = tag.stringValue()) names.push_back(*name);
        note.tagNames = std::move(names);
    }
    // created is whole seconds times 1000, so it is in milliseconds but drops the fraction; 1.7
    // seconds past the epoch gives 1000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    note.created = static_cast<std::int64_t>(seconds) * 1000;
    return note;
}

void EvernoteEngine::send(const std::shared_ptr<ExportContainer>& container) {
    // The base class is told about the send before the note is built.
    Engine::send(container);
    NSError error;
    auto note = container ? noteWithExportContainer(*container, &error) : std::nullopt;
    if (!note) {
        FVLogError("Evernote export not sent: {}", error.localizedDescription());
        failedToExportWithError(error);
        return;
    }
    // The export operation keeps the connector alive; the answer only reaches it if it still is.
    std::weak_ptr<Engine> weak = shared_from_this();
    // Both callbacks hold only a weak pointer, so an answer that arrives after the engine is gone
    // is dropped.
    noteStore()->createNote(
        *note,
        [weak](const edam::Note&) {
            if (auto self = weak.lock()) self->didExport();
        },
        [weak](const NSError& failure) {
            if (auto self = weak.lock()) self->failedToExportWithError(failure);
        });
}

NSError EvernoteEngine::translateToUserError(const NSError& error) {
    ErrorMatcher matcher("ExportErrorDomain", 0);
    // The codes 3 to 12 are the service's ErrorCode values, for example 8 for INVALID_AUTH and 12
    // for SHARD_UNAVAILABLE; the last row covers the transport's own code.
    const struct {
        long code;
        long type;
        const char* message;
    } rows[] = {
        {3, 1, "Permission was denied"},
        {5, 3, "Unexpected problem with the service"},
        {6, 4, "Operation denied due to quota limit"},
        {7, 4, "Operation denied due to user storage limit"},
        {8, 1, "Username and/or password incorrect"},
        {9, 1, "Authentication token expired"},
        {10, 0, "Change denied due to data model conflict"},
        {11, 3, "Content of submitted note was malformed"},
        {12, 2, "Service shard with account data is temporarily down"},
        {EvernoteTransportErrorCode, 2, "The Internet connection appears to be offline"},
    };
    for (const auto& row : rows) matcher.setMessageCodeForErrorCode(NSLocalizedString(row.message), row.type, row.code);
    return matcher.translate(error);
}

void EvernoteEngine::startSessionWithSuccessFailure(std::function<void()> success,
                                                    std::function<void(const NSError&)> failure) {
    // The connection keeps its engine until the notebooks have come.
    auto self = std::static_pointer_cast<EvernoteEngine>(shared_from_this());
    // A failure of either listNotebooks or listTags is translated here before it reaches the
    // caller.
    auto fail = [self, failure](const NSError& error) {
        if (failure) failure(self->translateToUserError(error));
    };
    noteStore()->listNotebooks(
        [self, success, fail](std::vector<edam::Notebook> notebooks) {
            // Sorting is stable, so notebooks with equal names keep the service's order. A missing
            // name compares as an empty string.
            std::stable_sort(notebooks.begin(), notebooks.end(), [](const edam::Notebook& a, const edam::Notebook& b) {
                return NSStringComparison::localizedCaseInsensitiveCompare(a.name.value_or(""), b.name.value_or("")) ==
                       NSOrderedAscending;
            });
            self->availableEDAMNotebooks_ = notebooks;
            auto defaults = self->defaults();
            // The default notebook is stored only when no default directory is set yet, so an
            // existing choice is kept. If several notebooks are flagged as default, the first one
            // in sorted order wins.
            for (const auto& notebook : notebooks) {
                if (notebook.defaultNotebook.value_or(false) && !defaults->directoryForType(ExportUserDefaults::DefaultDirectory))
                    defaults->setDirectoryForType(*folderOfNotebook(notebook), ExportUserDefaults::DefaultDirectory);
            }
            // Only the notebooks callback holds the engine strongly; the tags callback does
            // nothing once the engine is gone.
            std::weak_ptr<EvernoteEngine> weak = self;
            self->noteStore()->listTags(
                [weak, success](std::vector<edam::Tag> tags) {
                    auto engine = weak.lock();
                    if (!engine) return;
                    std::vector<std::string> names;
                    // A tag without a name is kept as an empty string.
                    for (const auto& tag : tags) names.push_back(tag.name.value_or(""));
                    engine->availableTags_ = std::move(names);
                    // success runs only after both the notebooks and the tag names have been
                    // stored.
                    if (success) success();
                },
                fail);
        },
        fail);
}

// Every call reloads the whole session and answers with all notebooks as a flat list, whatever the
// requested directory; that directory is only passed back to the delegate.
void EvernoteEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    std::weak_ptr<EvernoteEngine> weak = std::static_pointer_cast<EvernoteEngine>(shared_from_this());
    startSessionWithSuccessFailure(
        [weak, directory] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<std::shared_ptr<ExportDirectoryItem>> folders;
            for (const auto& notebook : self->availableEDAMNotebooks_) folders.push_back(folderOfNotebook(notebook));
            if (auto delegate = self->directoryDelegate()) delegate->engineDidLoadContentForDirectory(*self, folders, directory);
        },
        [weak](const NSError& error) {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*self, error);
        });
}

std::string EvernoteEngine::defaultTags() const {
    // An unset key gives an empty string.
    return NSUserDefaults::standardUserDefaults()->stringForKey(kDefaultTagsKey).value_or("");
}

void EvernoteEngine::setDefaultTags(const std::string& tags) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(Value(tags), kDefaultTagsKey);
    // Each setter synchronizes immediately after writing its value.
    defaults->synchronize();
}

bool EvernoteEngine::isSharingLocation() const { return NSUserDefaults::standardUserDefaults()->boolForKey(kShareLocationKey); }

void EvernoteEngine::setIsSharingLocation(bool sharing) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBoolForKey(sharing, kShareLocationKey);
    defaults->synchronize();
}
