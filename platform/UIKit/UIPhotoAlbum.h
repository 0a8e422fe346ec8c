#pragma once
// The saving side of the photo library: a picture file goes into the pictures folder
// (UIPicturesFolder::folder()) under a new name of its own, never over a picture already there.

#include <filesystem>
#include <functional>
#include <optional>

#include "Foundation/NSError.h"

inline constexpr const char* UIPhotoAlbumErrorDomain = "UIPhotoAlbumErrorDomain";
enum UIPhotoAlbumErrorCode : long { UIPhotoAlbumErrorNotAPicture = 1, UIPhotoAlbumErrorWriteFailed = 2 };

// Decodes the file to be sure it is a picture, then copies its bytes into the album. The completion
// runs on the main queue, with the error when the file is missing, not a picture, or not written.
void UIImageWriteToSavedPhotosAlbum(const std::filesystem::path& file,
                                    std::function<void(const std::optional<NSError>& error)> completion);

// The work itself, on the calling thread: the path of the new picture, or an error.
std::optional<std::filesystem::path> UIPhotoAlbumSaveFile(const std::filesystem::path& file, NSError* error);
