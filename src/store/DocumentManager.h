#pragma once
// The owner of the document store: the model, the store file "Archive.sqlite" in Documents, the
// main context of the screens, private contexts for background work (merged back into the main
// context on the main queue), the stamping of updatedAt at every save, and the document operations.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSError.h"
#include "Foundation/NSNotificationCenter.h"

class Document;
class DocumentPage;

// A context whose user info holds this key with YES saves without touching any updatedAt.
inline constexpr std::string_view kSilentChangeKey = "silentChange";

class DocumentManager : public std::enable_shared_from_this<DocumentManager> {
public:
    static DocumentManager& sharedManager();
    // Drops the shared instance with its stack, so that the next use opens the store afresh under
    // the data root in force then, as a new start would (tests).
    static void resetSharedManagerForTesting();

    ~DocumentManager();
    DocumentManager(const DocumentManager&) = delete;
    DocumentManager& operator=(const DocumentManager&) = delete;

    std::shared_ptr<NSManagedObjectModel> managedObjectModel();
    // Opens the store on first use. A store file that cannot be opened is logged and left as it is;
    // the coordinator then has no store, and persistentStoreError says why.
    std::shared_ptr<NSPersistentStoreCoordinator> persistentStoreCoordinator();
    std::optional<NSError> persistentStoreError();
    // Whether the store file was missing or empty when the store was opened: such a store was made
    // afresh at this start and knows nothing of the page files an earlier store accounted for.
    bool persistentStoreIsNew();
    // The main-queue context (main thread only).
    std::shared_ptr<NSManagedObjectContext> managedObjectContext();
    std::shared_ptr<NSManagedObjectContext> privateManagedObjectContext();
    std::shared_ptr<NSManagedObjectContext> silentChangeManagedObjectContext();

    std::shared_ptr<Document> createDocumentInManagedObjectContext(const std::shared_ptr<NSManagedObjectContext>& context);

    // NSNotFound when the count fails.
    uint64_t documentCount();
    uint64_t documentCountWithContext(const std::shared_ptr<NSManagedObjectContext>& context);
    uint64_t pageCountWithContext(const std::shared_ptr<NSManagedObjectContext>& context);

    // Saves the main context; a failure is logged and the changes stay in the context.
    bool save();
    // Deletes the page and renumbers the others; the caller saves.
    void removePage(const std::shared_ptr<DocumentPage>& page);
    // Appends the pages of the second and later documents to the first, deletes them, saves; returns
    // when saved. Nothing is deleted unless the first document is found. A page whose picture cannot
    // be read, or a failed save, stops the merge with nothing changed, and the error says why.
    std::optional<NSError> mergeDocumentsWithIDs(const std::vector<NSManagedObjectID>& objectIDs);
    // Deletes the documents and saves; a failed save deletes none of them, and the error says why.
    std::optional<NSError> deleteDocumentsWithIDs(const std::vector<NSManagedObjectID>& objectIDs);
    // Saves pending main-context changes as the process ends.
    void willTerminate();

    static bool isSilentChangeContext(const NSManagedObjectContext& context);

private:
    DocumentManager() = default;
    void observeWillSave();
    static void stampUpdatedAt(NSManagedObjectContext& context);
    void mergeIntoMainContext(const NSNotification& notification);

    std::recursive_mutex mutex_;
    std::shared_ptr<NSManagedObjectModel> model_;
    std::shared_ptr<NSPersistentStoreCoordinator> coordinator_;
    std::optional<NSError> storeError_;
    bool storeIsNew_ = false;
    std::shared_ptr<NSManagedObjectContext> mainContext_;
    NSObserverToken willSaveToken_;
    struct PrivateObservation {
        std::weak_ptr<NSManagedObjectContext> context;
        NSObserverToken token;
    };
    std::vector<PrivateObservation> privateObservations_;
};
