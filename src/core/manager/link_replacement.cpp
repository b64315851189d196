// update_url: points a download at a fresh link of the same file. The resume metadata gets the
// new link (and the new validators), so the next run continues from the part file.
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/engine/constants.hpp"
#include "core/engine/errors.hpp"
#include "core/engine/link_origin.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/manager.hpp"

namespace orvex {
namespace {

// What one site gave the user about itself: its cookies, and the page the link was found on.
bool is_site_header(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "cookie" || name == "referer";
}

nlohmann::json without_site_headers(nlohmann::json extra) {
    auto headers = extra.find("headers");
    if (headers == extra.end() || !headers->is_object()) {
        return extra;
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : headers->items()) {
        if (is_site_header(name)) {
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        headers->erase(name);
    }
    if (headers->empty()) {
        extra.erase(headers);
    }
    return extra;
}

// Points the metadata file at the new link with the new probe's validators (the old ones stay
// where the probe gave none). Only a file that the item's own run would have resumed from is
// carried over, through the engine's reader and writer: no symbolic link is followed, the
// temporary copy is a new file, and validators that are not UTF-8 keep their bytes. A file that
// is missing, unreadable, not valid for the old link, or of another size than the new link's is
// left alone; the next run then starts afresh.
void rewrite_meta(const Item& item, const std::string& url, const FileInfo& info) {
    const std::string meta_path = item.path + std::string(META_EXT);
    std::optional<ResumeState> state =
        read_meta_file(meta_path, item.url, item.path + std::string(PART_EXT));
    if (!state || (info.size && *info.size != state->size)) {
        return;
    }
    state->url = url;
    if (info.etag) {
        state->etag = info.etag;
    }
    if (info.last_modified) {
        state->last_modified = info.last_modified;
    }
    try {
        write_meta_file(meta_path, *state);
    } catch (const std::exception&) {
        // Unwritable: the old file stays, and the next run starts afresh under the new link.
        std::error_code ignored;
        std::filesystem::remove(meta_path + ".tmp", ignored);
    }
}

}  // namespace

void Manager::update_url(std::int64_t id, const std::string& url, bool keep_site_headers) {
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
    // Another site gets none of the old site's cookies or pages, in the probe or later.
    const bool drop = !keep_site_headers && !same_origin(item.url, url);
    std::map<std::string, std::string> headers;
    if (auto h = item.extra->find("headers"); h != item.extra->end() && h->is_object()) {
        for (const auto& [name, value] : h->items()) {
            if (value.is_string() && !CookieSeal::is_sealed(value.get_ref<const std::string&>()) &&
                !(drop && is_site_header(name))) {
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
            rewrite_meta(it->second, url, info);
        }
        const auto to = next_status(it->second.status, Trigger::update_url);
        changed = it->second;
        changed.url = url;
        changed.error.clear();
        changed.status = to->status;
        if (drop) {
            changed.extra = without_site_headers(*changed.extra);
        }
        rows_.queue_save(changed);
        it->second = changed;
    }
    listeners_.emit(ListenerEvent::changed, changed);
    rows_.write();
}

}  // namespace orvex
