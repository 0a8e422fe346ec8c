#pragma once
// The store's model, "Document": documents, pages, page images, tags and export records, declared
// in code. The schema of every entity lives here, so that the store file has one owner and one
// version; an area above the store (the export records) gives its entity its own class through
// registerEntityClass, before the first model is made.

#include <functional>
#include <memory>
#include <string>

#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSManagedObjectModel.h"

namespace DocumentModel {

inline constexpr const char* kModelName = "Document";
// Raised whenever an entity or attribute is added; stores of an older version gain the new
// columns when opened.
inline constexpr int64_t kModelVersion = 1;

std::shared_ptr<NSManagedObjectModel> makeManagedObjectModel();

void registerEntityClass(const std::string& entityName, std::function<void(NSEntityDescription&)> apply);
template <class T>
void registerEntityClass(const std::string& entityName) {
    registerEntityClass(entityName, [](NSEntityDescription& entity) { entity.setManagedObjectClass<T>(); });
}

}  // namespace DocumentModel
