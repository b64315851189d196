#pragma once
// The categories downloads are sorted into, by file extension.
#include <array>
#include <span>
#include <string_view>

namespace orvex {

struct CategoryExtensions {
    std::string_view category;
    // Lower case, without the dot; no extension belongs to two categories.
    std::span<const std::string_view> extensions;
};

namespace category_ext_detail {
inline constexpr std::string_view kVideo[] = {"ts",  "3gp", "avi", "flv", "m4v",  "mkv",
                                              "mov", "mp4", "mpg", "wmv", "mpeg", "webm"};
inline constexpr std::string_view kAudio[] = {"aac", "amr", "m4a",  "mp3", "ogg",
                                              "wav", "wma", "flac", "opus"};
inline constexpr std::string_view kArchives[] = {"7z",  "gz",  "xz",  "bz2", "cab",
                                                 "iso", "rar", "tar", "tgz", "zip"};
inline constexpr std::string_view kDocuments[] = {"csv",  "doc",  "odt",  "pdf", "ppt",
                                                  "rtf",  "txt",  "xls",  "xml", "docx",
                                                  "epub", "json", "pptx", "xlsx"};
inline constexpr std::string_view kPrograms[] = {"apk", "bat", "deb", "dmg",  "exe", "jar",
                                                 "msi", "ps1", "rpm", "appx", "msix"};
inline constexpr std::string_view kImages[] = {"bmp", "gif",  "ico",  "jpg",  "png", "svg",
                                               "tif", "heic", "jpeg", "tiff", "webp"};
}  // namespace category_ext_detail

// In the order in which a file's extension is looked up.
inline constexpr std::array<CategoryExtensions, 6> CATEGORY_EXT = {{
    {"video", category_ext_detail::kVideo},
    {"audio", category_ext_detail::kAudio},
    {"archives", category_ext_detail::kArchives},
    {"documents", category_ext_detail::kDocuments},
    {"programs", category_ext_detail::kPrograms},
    {"images", category_ext_detail::kImages},
}};

// The categories of CATEGORY_EXT followed by "other": the order of every list of categories.
inline constexpr std::array<std::string_view, 7> CATEGORIES = {
    "video", "audio", "archives", "documents", "programs", "images", "other"};

// The category of a file name by its extension (any case), "other" when none claims it.
std::string_view category_for(std::string_view filename);

}  // namespace orvex
