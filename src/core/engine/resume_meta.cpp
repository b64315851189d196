#include "core/engine/resume_meta.hpp"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "core/engine/disk.hpp"
#include "core/utils/json_text.hpp"
#include "core/utils/utf8.hpp"

namespace orvex {

namespace {

// Links and validators are bytes: an ETag may hold any byte from 0x80 up, a link raw non-UTF-8
// bytes. Well-formed UTF-8 is stored as a string; anything else as the array of its byte values,
// so that the exact bytes come back.
nlohmann::ordered_json bytes_value(const std::string& bytes) {
    if (utf8_valid(bytes)) {
        return bytes;
    }
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const char c : bytes) {
        values.push_back(static_cast<unsigned char>(c));
    }
    return values;
}

// The bytes of a value written by bytes_value; absent for anything else.
std::optional<std::string> bytes_of(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::string bytes;
    for (const auto& v : value) {
        if (!v.is_number_unsigned() || v.get<unsigned>() > 255) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(v.get<unsigned>()));
    }
    return bytes;
}

}  // namespace

std::string meta_text(const ResumeState& state) {
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    for (const Chunk& c : state.chunks) {
        chunks.push_back(nlohmann::ordered_json::array({c.start, c.end, c.pos}));
    }
    auto optional_text = [](const std::optional<std::string>& v) {
        return v ? bytes_value(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json doc;
    doc["url"] = bytes_value(state.url);
    doc["final_url"] = bytes_value(state.final_url);
    doc["size"] = state.size;
    doc["ranges"] = true;
    doc["etag"] = optional_text(state.etag);
    doc["last_modified"] = optional_text(state.last_modified);
    doc["chunks"] = std::move(chunks);
    return dump_json(doc);
}

void write_meta_file(const std::string& meta_path, const ResumeState& state) {
    const std::string tmp = meta_path + ".tmp";
    const std::string text = meta_text(state);
    // A new file of its own: whatever stands at the temporary name (a copy left by a crash, a link
    // planted there) is removed, never written through.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "unlink " + tmp);
    }
    {
        UniqueFd fd = open_file(tmp, O_WRONLY | O_CREAT | O_EXCL);
        write_at(fd.get(), text.data(), text.size(), 0);
        // On disk before the rename: after a power cut the file is the old one or the new one,
        // never an empty one.
        sync_file(fd.get());
    }
    if (std::rename(tmp.c_str(), meta_path.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename " + tmp);
    }
}

namespace {

std::optional<std::string> optional_bytes(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = bytes_of(*it);
    if (!bytes) {
        throw std::invalid_argument(std::string("bad ") + key);
    }
    return bytes;
}

// The pieces lie end to end from byte 0 to the last byte of the file, and every position lies
// within its piece: anything else would let a part file full of zeros pass as complete.
bool pieces_cover(const std::vector<Chunk>& chunks, std::int64_t size) {
    std::int64_t next = 0;
    for (const Chunk& c : chunks) {
        if (c.start != next || c.end < c.start || c.end >= size || c.pos < c.start ||
            c.pos > c.end + 1) {
            return false;
        }
        next = c.end + 1;
    }
    return next == size;
}

std::optional<ResumeState> parse_valid(const std::string& meta_path, const std::string& url,
                                       const std::string& part_path) {
    const std::optional<std::string> text = read_small_file(meta_path);
    if (!text) {
        return std::nullopt;
    }
    const nlohmann::json doc = nlohmann::json::parse(*text);
    if (!doc.is_object()) {
        return std::nullopt;
    }
    auto u = doc.find("url");
    if (u == doc.end() || bytes_of(*u) != url) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> part_length = file_length(part_path);
    if (!part_length) {
        return std::nullopt;
    }
    auto size = doc.find("size");
    auto ranges = doc.find("ranges");
    if (size == doc.end() || !size->is_number_integer() || size->get<std::int64_t>() == 0 ||
        ranges == doc.end() || *ranges != true) {
        return std::nullopt;
    }
    if (*part_length != size->get<std::int64_t>()) {
        return std::nullopt;
    }
    auto chunks = doc.find("chunks");
    if (chunks == doc.end() || !chunks->is_array()) {
        return std::nullopt;
    }
    ResumeState state;
    for (const auto& entry : *chunks) {
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number_integer() ||
            !entry[1].is_number_integer() || !entry[2].is_number_integer()) {
            return std::nullopt;
        }
        state.chunks.push_back(Chunk{entry[0].get<std::int64_t>(), entry[1].get<std::int64_t>(),
                                     entry[2].get<std::int64_t>()});
    }
    state.size = size->get<std::int64_t>();
    if (!pieces_cover(state.chunks, state.size)) {
        return std::nullopt;
    }
    state.url = url;
    state.final_url = optional_bytes(doc, "final_url").value_or(url);
    state.etag = optional_bytes(doc, "etag");
    state.last_modified = optional_bytes(doc, "last_modified");
    return state;
}

}  // namespace

std::optional<ResumeState> read_meta_file(const std::string& meta_path, const std::string& url,
                                          const std::string& part_path) {
    try {
        return parse_valid(meta_path, url, part_path);
    } catch (const std::exception&) {
        // Any unreadable or malformed content means: start afresh.
        return std::nullopt;
    }
}

bool MetaThrottle::due(bool force) {
    const double now = clock_();
    if (!force && now - last_save_ < 1.0) {
        return false;
    }
    last_save_ = now;
    return true;
}

}  // namespace orvex
