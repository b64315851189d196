#include "engine/resume_meta.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "engine/disk.hpp"
#include "utils/json_text.hpp"

namespace orvex {

std::string meta_text(const ResumeState& state) {
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    for (const Chunk& c : state.chunks) {
        chunks.push_back(nlohmann::ordered_json::array({c.start, c.end, c.pos}));
    }
    auto optional_text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json doc;
    doc["url"] = state.url;
    doc["final_url"] = state.final_url;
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
    {
        UniqueFd fd = open_file(tmp, O_WRONLY | O_CREAT | O_TRUNC);
        write_at(fd.get(), text.data(), text.size(), 0);
    }
    if (std::rename(tmp.c_str(), meta_path.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename " + tmp);
    }
}

namespace {

std::optional<std::string> optional_string(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<ResumeState> parse_valid(const std::string& meta_path, const std::string& url,
                                       const std::string& part_path) {
    std::ifstream in(meta_path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const nlohmann::json doc = nlohmann::json::parse(text);
    if (!doc.is_object()) {
        return std::nullopt;
    }
    auto u = doc.find("url");
    if (u == doc.end() || !u->is_string() || u->get<std::string>() != url) {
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
    state.url = url;
    auto final_url = doc.find("final_url");
    state.final_url = final_url == doc.end() ? url : final_url->get<std::string>();
    state.size = size->get<std::int64_t>();
    state.etag = optional_string(doc, "etag");
    state.last_modified = optional_string(doc, "last_modified");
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
