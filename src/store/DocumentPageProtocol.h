/*
 * An interface of pure virtual methods only, so screens can hold a page through it without the
 * store's class; DocumentPage implements it.
 */
#pragma once
// What the page screens need of a page: its pictures, its title and folder, and its place in a
// document. Stored pages adopt it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "UIKit/UIImage.h"

class Document;
class DocumentPageImage;

class DocumentPageProtocol {
public:
    // Virtual, so a page deleted through this interface runs its own destructor.
    virtual ~DocumentPageProtocol() = default;

    virtual UIImagePtr thumbnail() const = 0;
    virtual UIImagePtr miniThumbnail() const = 0;
    virtual std::string title() const = 0;
    virtual UIImagePtr createLargeImage() const = 0;
    // DocumentPage ignores the thumbnail argument and clears its thumbnails instead.
    virtual void setImageAndThumbnail(const UIImagePtr& image, const UIImagePtr& thumbnail) = 0;
    virtual std::filesystem::path directory() const = 0;

    virtual std::shared_ptr<DocumentPageImage> image() const = 0;
    virtual void setImage(const std::shared_ptr<DocumentPageImage>& image) = 0;
    virtual std::shared_ptr<Document> document() const = 0;
    virtual void setDocument(const std::shared_ptr<Document>& document) = 0;
    virtual std::optional<NSDate> date() const = 0;
    virtual void setDate(NSDate date) = 0;
    virtual std::optional<NSDate> updatedAt() const = 0;
    virtual void setUpdatedAt(NSDate date) = 0;
    virtual int64_t order() const = 0;
    virtual void setOrder(int64_t order) = 0;
    // DocumentPage reads an empty string as a folder not yet worked out.
    virtual std::string directoryCache() const = 0;
    virtual void setDirectoryCache(const std::string& path) = 0;
};
