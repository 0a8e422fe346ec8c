#pragma once
// The "Evernote" connector: a job's file becomes a new note whose only attachment is that file, in
// the chosen notebook, with the job's description, tags and (when shared) location. Notebooks are
// its folders. The sign-in and the note store belong to the shared connection (EvernoteSession).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/Engine.h"
#include "plugins/evernote/EDAMTypes.h"

class EvernoteNoteStore;

inline constexpr std::string_view EvernotePluginOptionDescription = "EvernotePluginOptionDescription";
inline constexpr std::string_view EvernotePluginOptionTagNames = "EvernotePluginOptionTagNames";
inline constexpr std::string_view EvernotePluginOptionLatitude = "EvernotePluginOptionLatitude";
inline constexpr std::string_view EvernotePluginOptionLongitude = "EvernotePluginOptionLongitude";

class EvernoteEngine : public Engine {
public:
    static constexpr const char* kDefaultTagsKey = "EvernoteDefaultTags";
    static constexpr const char* kShareLocationKey = "EvernoteShareLocation";
    // The largest file attached to a note (the service's own ceiling for a note).
    static constexpr std::uintmax_t kMaximumFileBytes = 200ull * 1024 * 1024;

    static void registerEngine();

    // Sets the shared connection up again from the settings; safe off the main thread.
    EvernoteEngine();

    bool hasCredentials() override;
    void loginWithViewController(const std::shared_ptr<UIViewController>& controller) override;
    void logout() override;
    void send(const std::shared_ptr<ExportContainer>& container) override;
    NSError translateToUserError(const NSError& error) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;

    // Notebooks, the default notebook remembered once, then tags. The failure gets the translated error.
    void startSessionWithSuccessFailure(std::function<void()> success, std::function<void(const NSError&)> failure);
    std::shared_ptr<EvernoteNoteStore> noteStore();

    // The note of a job; none, with the reason, when its file cannot be read.
    std::optional<edam::Note> noteWithExportContainer(const ExportContainer& container, NSError* error) const;
    static edam::Resource edamResourceFromFileMimeType(const std::string& bytes, const std::string& mimeType);
    // The note body: the description (escaped for XML), a line break and the attachment.
    static std::string contentWithDescription(const std::optional<std::string>& description, const std::string& mimeType,
                                              const std::string& md5Hex);

    std::string defaultTags() const;
    void setDefaultTags(const std::string& tags);
    bool isSharingLocation() const;
    void setIsSharingLocation(bool sharing);

    const std::vector<edam::Notebook>& availableEDAMNotebooks() const { return availableEDAMNotebooks_; }
    const std::vector<std::string>& availableTags() const { return availableTags_; }

private:
    std::shared_ptr<EvernoteNoteStore> noteStore_;
    std::vector<edam::Notebook> availableEDAMNotebooks_;
    std::vector<std::string> availableTags_;
};
