/*
 * Turns the JSON record yt-dlp prints for a page into a VideoInfo. parse_video_info sends a record
 * marked as a playlist, or one holding an entries array, to playlist_of, and every other record to
 * single_of. The helper readers treat a missing field, a field of the wrong type or an empty text
 * as absent, so a partial record still gives a result. A playlist, or a video whose formats give
 * no usable height, is offered every height of QUALITIES.
 */
#include "core/video/video_info.hpp"

#include <set>

#include "core/video/json_number.hpp"

namespace orvex {

namespace {

using nlohmann::json;

// The record's text at `key` when it is a non-empty string: the extractor leaves unknown
// fields null or out, and an empty text counts as unknown too.
std::optional<std::string> text_at(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<double> number_at(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

// "none" or no value means that a format lacks that stream.
bool has_codec(const json& format, const char* key) {
    const std::optional<std::string> codec = text_at(format, key);
    return codec && *codec != "none";
}

std::string uploader_of(const json& info) {
    // The channel is looked up even when the uploader is present, but the uploader still wins;
    // when both are absent the result is empty.
    return text_at(info, "uploader").value_or(text_at(info, "channel").value_or(""));
}

std::vector<int> all_qualities() {
    return {QUALITIES.begin(), QUALITIES.end()};
}

std::vector<PlaylistEntry> entries_of(const json& list) {
    std::vector<PlaylistEntry> entries;
    // A null or empty entry, or one with neither url nor webpage_url, is dropped. A missing title
    // falls back to the link, so an entry {"url": "u"} becomes title "u", link "u" and no
    // duration.
    for (const json& entry : list) {
        if (!entry.is_object() || entry.empty()) {
            continue;
        }
        std::optional<std::string> url = text_at(entry, "url");
        if (!url) {
            url = text_at(entry, "webpage_url");
        }
        if (!url) {
            continue;
        }
        entries.push_back(
            {text_at(entry, "title").value_or(*url), *url, number_at(entry, "duration")});
    }
    return entries;
}

VideoInfo playlist_of(const json& info) {
    VideoInfo out;
    out.is_playlist = true;
    out.title = text_at(info, "title").value_or("");
    out.thumbnail = text_at(info, "thumbnail");
    if (!out.thumbnail) {
        const auto thumbnails = info.find("thumbnails");
        // Only the list's last element is tried; if it is not an object or has no url text, the
        // thumbnail stays absent.
        if (thumbnails != info.end() && thumbnails->is_array() && !thumbnails->empty() &&
            thumbnails->back().is_object()) {
            out.thumbnail = text_at(thumbnails->back(), "url");
        }
    }
    const auto entries = info.find("entries");
    if (entries != info.end() && entries->is_array()) {
        out.entries = entries_of(*entries);
    }
    // Playlist entries are listed without being resolved, so no format heights are known here.
    out.heights = all_qualities();
    out.uploader = uploader_of(info);
    return out;
}

VideoInfo single_of(const json& info) {
    VideoInfo out;
    out.title = text_at(info, "title").value_or("video");
    out.thumbnail = text_at(info, "thumbnail");
    out.duration = number_at(info, "duration");
    out.uploader = uploader_of(info);
    std::set<int> heights;
    bool has_audio = false;
    const auto formats = info.find("formats");
    if (formats != info.end() && formats->is_array()) {
        for (const json& format : *formats) {
            if (!format.is_object()) {
                continue;
            }
            const std::optional<double> height = number_at(format, "height");
            // clamped_number keeps an oversized height from becoming an undefined cast. A format
            // with height 720.0 and vcodec "avc1" adds 720, while one with vcodec "none" or no
            // height adds nothing.
            const int pixels = height ? clamped_number<int>(*height) : 0;
            if (pixels != 0 && has_codec(format, "vcodec")) {
                heights.insert(pixels);
            }
            has_audio = has_audio || has_codec(format, "acodec");
        }
    }
    // std::set leaves the heights ascending and free of duplicates.
    out.heights =
        heights.empty() ? all_qualities() : std::vector<int>(heights.begin(), heights.end());
    out.has_audio = has_audio;
    out.ext = text_at(info, "ext");
    return out;
}

}  // namespace

VideoInfo parse_video_info(const json& info) {
    // An absent _type compares unequal to "playlist", so only an entries array can then choose the
    // playlist path.
    const bool marked = text_at(info, "_type") == "playlist";
    const auto entries = info.find("entries");
    if (marked || (entries != info.end() && entries->is_array())) {
        return playlist_of(info);
    }
    return single_of(info);
}

}  // namespace orvex
