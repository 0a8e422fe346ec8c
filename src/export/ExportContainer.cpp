/*
 * Holds one export job: a list of exportables plus two shared objects, the job options (plug-in,
 * title, destination, tags) and the plug-in's own option map. Title, keyword and size queries are
 * gathered from all the exportables, while format and resolution are pushed down to each one.
 * split() makes one container per exportable that points at the same two option objects, so a
 * change made through any part is seen by all of them. toJSON() writes the stored form and
 * containerFromJSON() reads it back. The reader rejects the whole job at the first unreadable
 * piece, then re-applies the title to a single exportable's file name.
 */
#include "export/ExportContainer.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Logging/Logging.h"
#include "export/ExportJobReading.h"

// Each container starts with empty options and an empty plug-in map of its own; split() and
// containerFromJSON() replace these pointers afterwards.
ExportContainer::ExportContainer(std::vector<std::shared_ptr<Exportable>> exportables)
    : exportables_(std::move(exportables)),
      options_(std::make_shared<ExportOptions>()),
      pluginOptions_(std::make_shared<PluginOptions>()) {}

std::shared_ptr<ExportContainer> ExportContainer::initWithExportables(std::vector<std::shared_ptr<Exportable>> exportables) {
    return std::make_shared<ExportContainer>(std::move(exportables));
}

// An unset plug-in and a plug-in set to "" read the same here.
std::string ExportContainer::plugin() const { return options_->plugin().value_or(""); }
void ExportContainer::setPlugin(const std::string& plugin) { options_->setPlugin(plugin); }

std::string ExportContainer::title() const {
    // The trace goes to standard output, apart from the log: it is a developer's aid.
    const auto& option = options_->title();
    std::ostringstream trace;
    // The trace is started before the branch so each of the three outcomes prints the title
    // option's state; e.g. two exportables and no option print "(unset)" and return "2 documents".
    trace << "Getting title for containter with " << exportables_.size()
          << " exportables: options.title = " << (option ? "\"" + *option + "\"" : std::string("(unset)")) << '\n';
    if (option) {
        std::cout << trace.str() << std::flush;
        return *option;
    }
    // With no option, exactly one exportable supplies its own title; an empty job falls through to
    // "0 documents".
    if (exportables_.size() == 1) {
        trace << "  single exportable title: " << exportables_.front()->title() << '\n';
        std::cout << trace.str() << std::flush;
        return exportables_.front()->title();
    }
    std::cout << trace.str() << std::flush;
    return std::to_string(exportables_.size()) + " documents";
}

void ExportContainer::setTitle(const std::string& title) {
    // Storing comes first because nameFileAfterTitle reads the title back from the options, not
    // from the argument.
    options_->setTitle(title);
    nameFileAfterTitle();
}

void ExportContainer::nameFileAfterTitle() {
    // Only a job of one exportable has a title row; several files under one name would replace
    // each other at the destination.
    const auto& title = options_->title();
    // An empty or unset title leaves the exportable's sent name as it was rather than clearing it.
    if (exportables_.size() != 1 || !title || title->empty()) return;
    exportables_.front()->setSentTitle(*title);
}
std::optional<std::string> ExportContainer::destinationID() const { return options_->destinationID(); }
void ExportContainer::setDestinationID(std::optional<std::string> destinationID) { options_->setDestinationID(std::move(destinationID)); }
std::optional<std::string> ExportContainer::tags() const { return options_->tags(); }
void ExportContainer::setTags(std::optional<std::string> tags) { options_->setTags(std::move(tags)); }

void ExportContainer::setPluginOptions(std::shared_ptr<PluginOptions> options) {
    // A null map is replaced by a new empty one, so pluginOptions() never returns null; the new
    // map is no longer shared with parts split off earlier.
    pluginOptions_ = options ? std::move(options) : std::make_shared<PluginOptions>();
}

std::vector<std::shared_ptr<ExportContainer>> ExportContainer::split() const {
    std::vector<std::shared_ptr<ExportContainer>> parts;
    parts.reserve(exportables_.size());
    for (const auto& exportable : exportables_) {
        // Each part holds one exportable but the same options_ and pluginOptions_ pointers, so a
        // title set on one part is the title every part and this container read.
        auto part = initWithExportables({exportable});
        part->options_ = options_;
        part->pluginOptions_ = pluginOptions_;
        parts.push_back(std::move(part));
    }
    return parts;
}

std::shared_ptr<Exportable> ExportContainer::exportable() const {
    return exportables_.empty() ? nullptr : exportables_.front();
}

std::set<std::string> ExportContainer::keywords() const {
    std::set<std::string> common;
    if (exportables_.empty()) return common;
    // Seeding with the first set and intersecting with every exportable, the first included,
    // narrows to the keywords all share; e.g. {a,b,c}, {b,c}, {c,d} leave {c}.
    common = exportables_.front()->keywords();
    for (const auto& exportable : exportables_) {
        const auto theirs = exportable->keywords();
        std::set<std::string> kept;
        std::set_intersection(common.begin(), common.end(), theirs.begin(), theirs.end(), std::inserter(kept, kept.end()));
        common = std::move(kept);
    }
    return common;
}

std::string ExportContainer::keywordStr() const {
    std::string joined;
    // std::set iterates in sorted order, so the text is stable: {b,a} gives "a,b", and no common
    // keywords give an empty string.
    for (const auto& keyword : keywords()) {
        if (!joined.empty()) joined += ',';
        joined += keyword;
    }
    return joined;
}

void ExportContainer::setResolution(const std::string& resolution) {
    for (const auto& exportable : exportables_) exportable->setResolution(resolution);
}

void ExportContainer::setFormat(ExportFormat format) {
    for (const auto& exportable : exportables_) exportable->setFormat(format);
}

int64_t ExportContainer::exportableFileSizes() const {
    int64_t total = 0;
    for (const auto& exportable : exportables_) {
        std::cout << "Looking up size of " << exportable->fileToExport().string() << std::endl;
        // Each exportable's size is asked for separately and added; an empty job returns 0.
        total += exportable->sizeOfFileToExport();
    }
    return total;
}

Value ExportContainer::toJSON() const {
    Value::Array entries;
    entries.reserve(exportables_.size());
    for (const auto& exportable : exportables_) entries.emplace_back(exportable->toJSON());
    // These three keys are the ones containerFromJSON reads back; "options" holds the options' own
    // JSON form.
    return Value(Value::Dictionary{
        {"exportables", Value(std::move(entries))},
        {"options", Value(options_->JSON())},
        {"pluginOptions", Value(*pluginOptions_)},
    });
}

bool ExportContainer::hasDocuments() const {
    // True when any exportable's type string equals "Document" exactly; an empty job gives false.
    return std::any_of(exportables_.begin(), exportables_.end(), [](const auto& e) { return e->type() == "Document"; });
}

std::shared_ptr<ExportContainer> ExportContainer::containerFromJSON(const std::optional<Value>& json) {
    auto reject = [](const std::string& why) -> std::shared_ptr<ExportContainer> {
        FVLogWarn("Stored export job not readable: {}", why);
        return nullptr;
    };
    // Every check returns through reject, which logs the reason and yields nullptr, so a caller
    // only has to test the pointer.
    if (!json) return reject("no JSON value");
    if (!json->isDictionary()) return reject("not a JSON object");
    const Value* entries = json->objectForKey("exportables");
    if (!entries || !entries->isArray()) return reject("no \"exportables\" array");

    std::vector<std::shared_ptr<Exportable>> exportables;
    exportables.reserve(entries->count());
    for (const Value& entry : entries->asArray()) {
        std::string why;
        // One unreadable entry rejects the whole job, with the reason the exportable reader wrote
        // into why.
        auto exportable = Exportable::initWithJSON(entry, &why);
        if (!exportable) return reject(why);
        exportables.push_back(std::move(exportable));
    }

    const Value* pluginOptions = json->objectForKey("pluginOptions");
    // The plug-in map is required, while the job options below are not: a missing or non-object
    // "options" leaves every field unset.
    if (!pluginOptions || !pluginOptions->isDictionary()) return reject("no \"pluginOptions\" object");

    auto options = std::make_shared<ExportOptions>();
    if (const Value* stored = json->objectForKey("options"); stored && stored->isDictionary()) {
        // When a key is absent, objectForKey yields a null pointer and that is what stringFrom
        // receives.
        options->setDestinationID(ExportJobReading::stringFrom(stored->objectForKey("destinationID")));
        options->setPlugin(ExportJobReading::stringFrom(stored->objectForKey("plugin")));
        options->setTags(ExportJobReading::stringFrom(stored->objectForKey("tags")));
        options->setTitle(ExportJobReading::stringFrom(stored->objectForKey("title")));
    }

    auto container = initWithExportables(std::move(exportables));
    container->options_ = std::move(options);
    // The stored map is copied into a new object, so the rebuilt job shares it with nothing yet.
    container->pluginOptions_ = std::make_shared<PluginOptions>(pluginOptions->asDictionary());
    // Runs after the options are in place so a one-exportable job again sends its file under the
    // stored title, as setTitle would have done.
    container->nameFileAfterTitle();
    return container;
}
