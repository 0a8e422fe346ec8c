#pragma once
// Turns one pending document into exports: a full-size PDF to every plug-in whose auto-upload
// switch is on (in the plug-in table's order), into that plug-in's auto-upload folder.

#include <functional>
#include <memory>
#include <string>

class DocumentManager;

class AutoUploader {
public:
    // The document-store owner the uploads read from.
    DocumentManager& documentManager() const;

    // `onComplete` comes once per export started, when it ends (main thread), and once with false
    // when nothing is started for the document: no plug-in on, a URI that names no stored document,
    // a document without pages, a job that could not be stored, a PDF that could not be built.
    // `onSettled` comes exactly once, after every export record of the document exists (or none
    // will): only then may the document leave the pending set.
    void uploadDocument(const std::string& uri, std::function<void(bool)> onComplete, std::function<void()> onSettled = {});
};
