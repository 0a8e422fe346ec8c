/*
 * Declares what an export sheet receives. ExportContainer holds an ordered list of Exportable
 * items, and each item reports a type tag, a display title and an identifier. DocumentExportable
 * and DocumentPageExportable wrap a stored document or page and take a snapshot of these values
 * when built. The container keeps its vector in the order given and hands it out read-only.
 */
#pragma once
// What an export command hands to the export sheet: the things to export, in order. For now the
// lists' part of it; the options and the other kinds come with the export pipeline.

#include <memory>
#include <string>
#include <vector>

class Document;
class DocumentPage;

// The interface every item in a container answers; type() lets consumers tell documents from
// pages.
class Exportable {
public:
    virtual ~Exportable() = default;
    virtual std::string type() const = 0;
    virtual std::string title() const = 0;
    virtual std::string identifier() const = 0;
};

class DocumentExportable : public Exportable {
public:
    static std::shared_ptr<DocumentExportable> initWithDocument(std::shared_ptr<Document> document);
    explicit DocumentExportable(std::shared_ptr<Document> document);

    // A fixed tag, distinct from the page wrapper's "DocumentPage".
    std::string type() const override { return "Document"; }
    std::string title() const override { return title_; }
    std::string identifier() const override { return identifier_; }
    // May be null; title and identifier were captured at construction, not read from here.
    const std::shared_ptr<Document>& document() const { return document_; }

private:
    std::shared_ptr<Document> document_;
    std::string title_;
    std::string identifier_;
};

// One stored page.
class DocumentPageExportable : public Exportable {
public:
    static std::shared_ptr<DocumentPageExportable> initWithPage(std::shared_ptr<DocumentPage> page);
    explicit DocumentPageExportable(std::shared_ptr<DocumentPage> page);

    std::string type() const override { return "DocumentPage"; }
    std::string title() const override { return title_; }
    std::string identifier() const override { return identifier_; }
    const std::shared_ptr<DocumentPage>& page() const { return page_; }

private:
    std::shared_ptr<DocumentPage> page_;
    std::string title_;
    std::string identifier_;
};

class ExportContainer {
public:
    static std::shared_ptr<ExportContainer> initWithExportables(std::vector<std::shared_ptr<Exportable>> exportables) {
        return std::make_shared<ExportContainer>(std::move(exportables));
    }
    // Takes the vector by value and moves it in, keeping the caller's order.
    explicit ExportContainer(std::vector<std::shared_ptr<Exportable>> exportables) : exportables_(std::move(exportables)) {}

    const std::vector<std::shared_ptr<Exportable>>& exportables() const { return exportables_; }

private:
    std::vector<std::shared_ptr<Exportable>> exportables_;
};
