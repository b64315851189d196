// update_url: points a download at a fresh link of the same file. The resume metadata gets the
// new link (and the new validators), so the next run continues from the part file.
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/engine/constants.hpp"
#include "core/engine/errors.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/manager.hpp"
#include "core/utils/json_text.hpp"

namespace orvex {
namespace {

// Rewrites "url", "etag" and "last_modified" of the metadata file; a missing, unreadable or
// unparsable file is left alone. The new text replaces the old one in a single rename.
void rewrite_meta(const std::string& meta_path, const std::string& url, const FileInfo& info) {
    std::ifstream in(meta_path, std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    nlohmann::ordered_json meta = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (!meta.is_object()) {
        return;
    }
    meta["url"] = url;
    if (info.etag) {
        meta["etag"] = *info.etag;
    }
    if (info.last_modified) {
        meta["last_modified"] = *info.last_modified;
    }
    const std::string tmp = meta_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << dump_json(meta);
        if (!out.flush()) {
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, meta_path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
    }
}

}  // namespace

void Manager::update_url(std::int64_t id, const std::string& url) {
    Item item;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            throw std::out_of_range("no download with id " + std::to_string(id));
        }
        if (tasks_.count(id) > 0) {
            throw std::logic_error("the download is running; pause it first");
        }
        item = it->second;
    }
    std::map<std::string, std::string> headers;
    if (auto h = item.extra->find("headers"); h != item.extra->end() && h->is_object()) {
        for (const auto& [name, value] : h->items()) {
            if (value.is_string() && !CookieSeal::is_sealed(value.get_ref<const std::string&>())) {
                headers.emplace(name, value.get<std::string>());
            }
        }
    }
    const FileInfo info = probe(url, headers);
    if (item.size && *item.size != 0 && info.size && *info.size != 0 && *item.size != *info.size) {
        throw DownloadError("the new link points to a file with a different size");
    }
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        // Tested again in the hold that changes the item: a run may have started during the
        // probe, and it would carry on under the old link with a "queued" item.
        if (tasks_.count(id) > 0) {
            throw std::logic_error("the download is running; pause it first");
        }
        // In the same hold, so no run can start between the metadata and the link changing.
        if (!it->second.path.empty()) {
            rewrite_meta(it->second.path + std::string(META_EXT), url, info);
        }
        const auto to = next_status(it->second.status, Trigger::update_url);
        changed = it->second;
        changed.url = url;
        changed.error.clear();
        changed.status = to->status;
        _persist_locked(changed);
        it->second = changed;
    }
    _emit("changed", changed);
    _write_rows();
}

}  // namespace orvex
