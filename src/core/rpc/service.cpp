#include "core/rpc/service.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include "core/manager/limits.hpp"
#include "core/rpc/download_events.hpp"
#include "core/rpc/gid.hpp"
#include "core/rpc/option_values.hpp"
#include "core/rpc/rpc_fault.hpp"
#include "core/rpc/status_fields.hpp"

namespace orvex::rpc {
namespace {

// aria2 keeps this many finished results; older removed ones are forgotten first.
constexpr std::size_t kMaxRemovedResults = 1000;
constexpr std::int64_t kMaxConcurrent = 20;
constexpr std::int64_t kMaxSpeedLimitKib = 1'000'000;

// A speed limit option ("max-download-limit", "max-overall-download-limit") in bytes per second.
std::int64_t limit_bytes(const std::string& key, const nlohmann::json& value) {
    const std::int64_t bytes = option_bytes(key, value);
    if (bytes > kMaxSpeedLimitKib * 1024) {
        throw RpcFault("option " + key + ": at most " + std::to_string(kMaxSpeedLimitKib * 1024));
    }
    return bytes;
}

const nlohmann::json& param(const nlohmann::json& params, std::size_t index) {
    static const nlohmann::json kNull;
    return index < params.size() ? params[index] : kNull;
}

std::string gid_param(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json& value = param(params, index);
    if (!value.is_string() || !is_gid(value.get_ref<const std::string&>())) {
        throw RpcFault("Invalid GID " +
                       (value.is_string() ? value.get<std::string>() : value.dump()));
    }
    std::string gid = value.get<std::string>();
    std::transform(gid.begin(), gid.end(), gid.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return gid;
}

std::int64_t integer_param(const nlohmann::json& params, std::size_t index, const char* what) {
    const nlohmann::json& value = param(params, index);
    if (!value.is_number_integer()) {
        throw RpcFault(std::string(what) + " must be a whole number");
    }
    return value.get<std::int64_t>();
}

const nlohmann::json& options_param(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json& value = param(params, index);
    if (!value.is_null() && !value.is_object()) {
        throw RpcFault("options must be an object");
    }
    return value;
}

bool is_waiting(const Item& item) {
    return item.status == Status::queued || item.status == Status::paused;
}

bool is_stopped(const Item& item) {
    return item.status == Status::completed || item.status == Status::error;
}

// The items of aria2's pagination: from `offset` on, `count` of them; a negative offset counts
// from the end and walks backwards.
template <class T>
std::vector<T> page(const std::vector<T>& all, std::int64_t offset, std::int64_t count) {
    std::vector<T> out;
    const auto size = static_cast<std::int64_t>(all.size());
    if (count <= 0) {
        return out;
    }
    if (offset >= 0) {
        for (std::int64_t i = offset; i < size && i < offset + count; ++i) {
            out.push_back(all[static_cast<std::size_t>(i)]);
        }
    } else {
        for (std::int64_t i = size + offset; i >= 0 && i > size + offset - count; --i) {
            out.push_back(all[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

std::string random_session_id() {
    std::random_device device;
    std::string id;
    for (int i = 0; i < 5; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", device());
        id += part;
    }
    return id;
}

std::string number(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace

struct Service::Shared {
    std::mutex mu;
    bool open = true;  // false once the Service has ended
    std::function<void(const std::string&)> sink;
    std::map<std::int64_t, Status> statuses;
    std::map<std::string, std::int64_t> gids;
    std::deque<std::pair<std::string, nlohmann::json>> removed;  // oldest first
    std::set<std::int64_t> dropping;  // results being removed: no "removed" record for them
};

Service::Service(Manager& manager, ServiceOptions options)
    : manager_(manager),
      options_(std::move(options)),
      session_id_(random_session_id()),
      shared_(std::make_shared<Shared>()) {
    for (const Item& item : manager_.snapshot()) {
        shared_->statuses[item.id] = item.status;
        shared_->gids[gid_for(item)] = item.id;
    }
    manager_.on([shared = shared_, this](ListenerEvent event, const Item& item) {
        std::lock_guard guard(shared->mu);
        if (shared->open) {
            on_manager_event(event, item);
        }
    });
}

Service::~Service() {
    std::lock_guard guard(shared_->mu);
    shared_->open = false;
    shared_->sink = nullptr;
}

void Service::on_notification(std::function<void(const std::string& text)> sink) {
    std::lock_guard guard(shared_->mu);
    shared_->sink = std::move(sink);
}

// Called with `shared_->mu` held.
void Service::on_manager_event(ListenerEvent event, const Item& item) {
    Shared& s = *shared_;
    std::optional<Status> before;
    if (auto found = s.statuses.find(item.id); found != s.statuses.end()) {
        before = found->second;
    }
    const std::string gid = gid_for(item);
    if (event == ListenerEvent::removed) {
        s.statuses.erase(item.id);
        s.gids.erase(gid);
        if (s.dropping.count(item.id) == 0) {
            s.removed.emplace_back(gid, removed_fields(item));
            if (s.removed.size() > kMaxRemovedResults) {
                s.removed.pop_front();
            }
        }
    } else {
        s.statuses[item.id] = item.status;
        s.gids[gid] = item.id;
    }
    const std::optional<std::string> name = notification_for(event, before, item);
    if (name && s.sink) {
        s.sink(notification_message(*name, gid).dump());
    }
}

const std::vector<Service::MethodEntry>& Service::methods() {
    static const std::vector<MethodEntry> kTable = {
        {"aria2.addUri", &Service::add_uri},
        {"aria2.addTorrent", &Service::unsupported},
        {"aria2.addMetalink", &Service::unsupported},
        {"aria2.remove", &Service::remove},
        {"aria2.forceRemove", &Service::remove},
        {"aria2.pause", &Service::pause},
        {"aria2.forcePause", &Service::pause},
        {"aria2.pauseAll", &Service::pause_all},
        {"aria2.forcePauseAll", &Service::pause_all},
        {"aria2.unpause", &Service::unpause},
        {"aria2.unpauseAll", &Service::unpause_all},
        {"aria2.tellStatus", &Service::tell_status},
        {"aria2.getUris", &Service::get_uris},
        {"aria2.getFiles", &Service::get_files},
        {"aria2.tellActive", &Service::tell_active},
        {"aria2.tellWaiting", &Service::tell_waiting},
        {"aria2.tellStopped", &Service::tell_stopped},
        {"aria2.changePosition", &Service::change_position},
        {"aria2.getOption", &Service::get_option},
        {"aria2.changeOption", &Service::change_option},
        {"aria2.getGlobalOption", &Service::get_global_option},
        {"aria2.changeGlobalOption", &Service::change_global_option},
        {"aria2.getGlobalStat", &Service::get_global_stat},
        {"aria2.removeDownloadResult", &Service::remove_download_result},
        {"aria2.purgeDownloadResult", &Service::purge_download_result},
        {"aria2.getVersion", &Service::get_version},
        {"aria2.getSessionInfo", &Service::get_session_info},
        {"aria2.saveSession", &Service::save_session},
        {"aria2.shutdown", &Service::shutdown},
        {"aria2.forceShutdown", &Service::shutdown},
    };
    return kTable;
}

std::vector<std::string> Service::method_names() {
    std::vector<std::string> names;
    for (const MethodEntry& entry : methods()) {
        names.emplace_back(entry.name);
    }
    names.emplace_back("system.multicall");
    names.emplace_back("system.listMethods");
    names.emplace_back("system.listNotifications");
    return names;
}

Service::Reply Service::handle(std::string_view text) {
    Reply reply;
    nlohmann::json request;
    try {
        request = read_json(text);
    } catch (const RpcFault& fault) {
        reply.text = error_message(nullptr, fault.code(), fault.what()).dump();
        return reply;
    }
    if (!request.is_array()) {
        reply.text = answer(request, reply).dump();
        return reply;
    }
    if (request.empty()) {
        reply.text = error_message(nullptr, kFaultInvalidRequest, "Invalid Request.").dump();
        return reply;
    }
    nlohmann::json answers = nlohmann::json::array();
    for (const nlohmann::json& one : request) {
        answers.push_back(answer(one, reply));
    }
    reply.text = answers.dump();
    return reply;
}

Service::Reply Service::handle_query(std::string_view query) {
    Reply reply;
    try {
        reply.text = answer(query_request(query), reply).dump();
    } catch (const RpcFault& fault) {
        reply.text = error_message(nullptr, fault.code(), fault.what()).dump();
    }
    return reply;
}

nlohmann::json Service::answer(const nlohmann::json& request, Reply& reply) {
    Call request_call;
    try {
        request_call = read_call(request);
    } catch (const RpcFault& fault) {
        return error_message(nullptr, fault.code(), fault.what());
    }
    try {
        return result_message(request_call.id,
                              call(request_call.method, std::move(request_call.params), reply));
    } catch (const RpcFault& fault) {
        return error_message(request_call.id, fault.code(), fault.what());
    } catch (const std::exception& error) {
        // A failure of the list below (a database error): the caller learns it, the server goes on.
        return error_message(request_call.id, kFaultRefused, error.what());
    }
}

bool Service::token_matches(const nlohmann::json& first) const {
    if (!first.is_string()) {
        return false;
    }
    const std::string& text = first.get_ref<const std::string&>();
    static constexpr std::string_view kPrefix = "token:";
    if (text.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    const std::string_view given = std::string_view(text).substr(kPrefix.size());
    const std::string& secret = options_.secret;
    // Compares every byte whatever the first difference, so the time taken tells nothing.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    }
    return difference == 0;
}

nlohmann::json Service::call(const std::string& name, nlohmann::json params, Reply& reply) {
    if (name == "system.listMethods") {
        return method_names();
    }
    if (name == "system.listNotifications") {
        return kNotifications;
    }
    if (name == "system.multicall") {
        const nlohmann::json& calls = param(params, 0);
        if (!calls.is_array()) {
            throw RpcFault("system.multicall takes a list of calls");
        }
        nlohmann::json results = nlohmann::json::array();
        for (const nlohmann::json& one : calls) {
            try {
                if (!one.is_object() || !one.contains("methodName") ||
                    !one["methodName"].is_string()) {
                    throw RpcFault("each call needs a methodName");
                }
                const std::string method = one["methodName"].get<std::string>();
                if (method == "system.multicall") {
                    throw RpcFault("Recursive system.multicall forbidden.");
                }
                nlohmann::json sub_params = one.value("params", nlohmann::json::array());
                if (!sub_params.is_array()) {
                    throw RpcFault("params must be a list");
                }
                results.push_back(nlohmann::json::array({call(method, sub_params, reply)}));
            } catch (const RpcFault& fault) {
                results.push_back({{"code", fault.code()}, {"message", fault.what()}});
            }
        }
        return results;
    }
    const auto& table = methods();
    auto entry = std::find_if(table.begin(), table.end(),
                              [&name](const MethodEntry& e) { return name == e.name; });
    if (entry == table.end()) {
        throw RpcFault("No such method: " + name);
    }
    if (params.empty() || !token_matches(params[0])) {
        reply.unauthorized = true;
        throw RpcFault(kUnauthorized);
    }
    params.erase(params.begin());
    shutdown_asked_ = false;
    nlohmann::json result = (this->*(entry->method))(params);
    reply.shutdown = reply.shutdown || shutdown_asked_;
    return result;
}

std::optional<Item> Service::item_by_gid(const std::string& gid) {
    std::optional<std::int64_t> id;
    {
        std::lock_guard guard(shared_->mu);
        if (auto found = shared_->gids.find(gid); found != shared_->gids.end()) {
            id = found->second;
        }
    }
    if (!id) {
        return std::nullopt;
    }
    std::optional<Item> item = manager_.find(*id);
    if (item && gid_for(*item) != gid) {
        return std::nullopt;  // the id now belongs to another item
    }
    return item;
}

Item Service::existing(const nlohmann::json& params, std::size_t index) {
    const std::string gid = gid_param(params, index);
    std::optional<Item> item = item_by_gid(gid);
    if (!item) {
        throw RpcFault("GID " + gid + " is not found");
    }
    return *item;
}

std::optional<nlohmann::json> Service::removed_by_gid(const std::string& gid) {
    std::lock_guard guard(shared_->mu);
    for (const auto& [key, fields] : shared_->removed) {
        if (key == gid) {
            return fields;
        }
    }
    return std::nullopt;
}

nlohmann::json Service::fields(const Item& item, const nlohmann::json& keys) {
    // A waiting download's pieces come from its resume metadata, so a paused one keeps its bar.
    bool wants_pieces = item.status != Status::completed;
    if (wants_pieces && keys.is_array()) {
        wants_pieces = std::find(keys.begin(), keys.end(), "bitfield") != keys.end();
    }
    const std::vector<PieceView> pieces =
        wants_pieces ? manager_.pieces(item.id).value_or(std::vector<PieceView>())
                     : std::vector<PieceView>();
    return select_keys(status_fields(item, pieces), keys);
}

nlohmann::json Service::listing(const std::vector<Item>& items, const nlohmann::json& keys) {
    nlohmann::json out = nlohmann::json::array();
    for (const Item& item : items) {
        out.push_back(fields(item, keys));
    }
    return out;
}

nlohmann::json Service::add_uri(const nlohmann::json& params) {
    const nlohmann::json& uris = param(params, 0);
    if (!uris.is_array() || uris.empty() || !uris[0].is_string()) {
        throw RpcFault("addUri takes a list of links");
    }
    const std::string url = uris[0].get<std::string>();
    const auto scheme_end = url.find("://");
    std::string scheme = url.substr(0, scheme_end == std::string::npos ? 0 : scheme_end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (scheme != "http" && scheme != "https") {
        throw RpcFault("only http and https links can be added: " + url);
    }
    AddOptions add;
    add.allow_duplicate = true;  // a client adds the same link again on purpose
    // Without "dir" the download goes to the global "dir", as in aria2.
    add.dest_dir = setting_text(manager_.settings(), "default_dir");
    std::optional<std::int64_t> split;
    std::optional<std::int64_t> per_server;
    const nlohmann::json& options = options_param(params, 1);
    if (options.is_object()) {
        for (const auto& [key, value] : options.items()) {
            if (key == "dir") {
                add.dest_dir = confined_folder(option_text(key, value), options_.download_root);
            } else if (key == "out") {
                add.filename = option_text(key, value);
            } else if (key == "header") {
                add.headers = option_headers(value);
            } else if (key == "split") {
                split = option_integer(key, value, 1, 32);
            } else if (key == "max-connection-per-server") {
                per_server = option_integer(key, value, 1, 32);
            } else if (key == "checksum") {
                add.sha256 = option_sha256(value);
            } else if (key == "max-download-limit") {
                add.extra = with_speed_limit(nlohmann::json::object(), limit_bytes(key, value));
            } else if (key == "pause") {
                add.start = !option_bool(key, value);
            }
        }
    }
    if (split || per_server) {
        add.connections = static_cast<int>(std::min(split.value_or(32), per_server.value_or(32)));
    }
    const nlohmann::json& position = param(params, 2);
    if (!position.is_null() && !position.is_number_integer()) {
        throw RpcFault("position must be a whole number");
    }
    const Item item = manager_.add(url, add);
    if (position.is_number_integer()) {
        try {
            move_waiting(item.id, std::max<std::int64_t>(position.get<std::int64_t>(), 0));
        } catch (const RpcFault&) {
            // The scheduler started it already: a running download has no place in the queue.
        }
    }
    return gid_for(item);
}

nlohmann::json Service::unsupported(const nlohmann::json&) {
    throw RpcFault("torrents and metalinks are not supported: add the file's links with addUri");
}

nlohmann::json Service::remove(const nlohmann::json& params) {
    const Item item = existing(params, 0);
    if (is_stopped(item)) {
        throw RpcFault("Active Download not found for GID#" + gid_for(item));
    }
    manager_.remove(item.id);
    return gid_for(item);
}

nlohmann::json Service::pause(const nlohmann::json& params) {
    const Item item = existing(params, 0);
    if (item.status != Status::downloading && item.status != Status::queued) {
        throw RpcFault("GID#" + gid_for(item) + " cannot be paused now");
    }
    manager_.pause(item.id);
    return gid_for(item);
}

nlohmann::json Service::pause_all(const nlohmann::json&) {
    manager_.pause_all();
    return "OK";
}

nlohmann::json Service::unpause(const nlohmann::json& params) {
    const Item item = existing(params, 0);
    if (item.status != Status::paused) {
        throw RpcFault("GID#" + gid_for(item) + " cannot be unpaused now");
    }
    manager_.resume(item.id);
    return gid_for(item);
}

nlohmann::json Service::unpause_all(const nlohmann::json&) {
    for (const Item& item : manager_.snapshot()) {
        if (item.status == Status::paused) {
            manager_.resume(item.id);
        }
    }
    return "OK";
}

nlohmann::json Service::tell_status(const nlohmann::json& params) {
    const std::string gid = gid_param(params, 0);
    const nlohmann::json& keys = param(params, 1);
    if (std::optional<Item> item = item_by_gid(gid)) {
        return fields(*item, keys);
    }
    if (std::optional<nlohmann::json> removed = removed_by_gid(gid)) {
        return select_keys(*removed, keys);
    }
    throw RpcFault("GID " + gid + " is not found");
}

nlohmann::json Service::get_uris(const nlohmann::json& params) {
    return uri_list(existing(params, 0));
}

nlohmann::json Service::get_files(const nlohmann::json& params) {
    return file_list(existing(params, 0));
}

nlohmann::json Service::tell_active(const nlohmann::json& params) {
    return listing(manager_.running(), param(params, 0));
}

nlohmann::json Service::tell_waiting(const nlohmann::json& params) {
    const std::int64_t offset = integer_param(params, 0, "offset");
    const std::int64_t count = integer_param(params, 1, "num");
    std::vector<Item> waiting;
    for (Item& item : manager_.snapshot()) {
        if (is_waiting(item)) {
            waiting.push_back(std::move(item));
        }
    }
    return listing(page(waiting, offset, count), param(params, 2));
}

nlohmann::json Service::tell_stopped(const nlohmann::json& params) {
    const std::int64_t offset = integer_param(params, 0, "offset");
    const std::int64_t count = integer_param(params, 1, "num");
    const nlohmann::json& keys = param(params, 2);
    std::vector<nlohmann::json> stopped;
    for (const Item& item : manager_.snapshot()) {
        if (is_stopped(item)) {
            stopped.push_back(status_fields(item, {}));
        }
    }
    {
        std::lock_guard guard(shared_->mu);
        for (const auto& [gid, fields] : shared_->removed) {
            stopped.push_back(fields);
        }
    }
    nlohmann::json out = nlohmann::json::array();
    for (nlohmann::json& fields : page(stopped, offset, count)) {
        out.push_back(select_keys(std::move(fields), keys));
    }
    return out;
}

std::int64_t Service::move_waiting(std::int64_t id, std::int64_t place) {
    const std::vector<Item> all = manager_.snapshot();
    std::vector<std::size_t> waiting;  // indexes into `all`
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (is_waiting(all[i])) {
            if (all[i].id == id) {
                current = waiting.size();
            }
            waiting.push_back(i);
        }
    }
    if (!current) {
        throw RpcFault("only a waiting or paused download can change its position");
    }
    const auto target = static_cast<std::size_t>(
        std::clamp<std::int64_t>(place, 0, static_cast<std::int64_t>(waiting.size()) - 1));
    if (target != *current) {
        // The whole list's order is what the Manager moves in: the item goes to the place of the
        // waiting item it is to take the place of.
        const auto from = static_cast<std::int64_t>(waiting[*current]);
        const auto to = static_cast<std::int64_t>(waiting[target]);
        manager_.move_in_queue(id, static_cast<int>(to - from));
    }
    return static_cast<std::int64_t>(target);
}

nlohmann::json Service::change_position(const nlohmann::json& params) {
    const Item item = existing(params, 0);
    const std::int64_t pos = integer_param(params, 1, "pos");
    const nlohmann::json& how = param(params, 2);
    std::int64_t waiting_count = 0;
    std::int64_t current = -1;
    for (const Item& other : manager_.snapshot()) {
        if (is_waiting(other)) {
            if (other.id == item.id) {
                current = waiting_count;
            }
            ++waiting_count;
        }
    }
    std::int64_t place = 0;
    if (how == "POS_SET") {
        place = pos;
    } else if (how == "POS_CUR") {
        place = current + pos;
    } else if (how == "POS_END") {
        place = waiting_count - 1 + pos;
    } else {
        throw RpcFault("how must be POS_SET, POS_CUR or POS_END");
    }
    return move_waiting(item.id, std::max<std::int64_t>(place, 0));
}

nlohmann::json Service::get_option(const nlohmann::json& params) {
    const Item item = existing(params, 0);
    nlohmann::json options = {
        {"dir", item.dest_dir},
        {"out", item.filename},
        {"split", number(item.connections)},
        {"max-connection-per-server", number(item.connections)},
        {"max-download-limit", number(speed_limit_of(item))},
    };
    if (!item.sha256.empty()) {
        options["checksum"] = "sha-256=" + item.sha256;
    }
    const nlohmann::json& headers = item.extra["headers"];
    if (headers.is_object() && !headers.empty()) {
        nlohmann::json lines = nlohmann::json::array();
        for (const auto& [name, value] : headers.items()) {
            lines.push_back(name + ": " +
                            (value.is_string() ? value.get<std::string>() : value.dump()));
        }
        options["header"] = lines;
    }
    return options;
}

nlohmann::json Service::change_option(const nlohmann::json& params) {
    const Item item = existing(params, 0);
    const nlohmann::json& options = options_param(params, 1);
    std::optional<std::int64_t> connections;
    LimitChange change;
    if (options.is_object()) {
        for (const auto& [key, value] : options.items()) {
            // Other options cannot change once a download is in the list; aria2 passes over them.
            if (key == "split" || key == "max-connection-per-server") {
                const std::int64_t n = option_integer(key, value, 1, 32);
                connections = connections ? std::min(*connections, n) : n;
            } else if (key == "max-download-limit") {
                change.speed_limit = limit_bytes(key, value);
            }
        }
    }
    if (connections) {
        change.connections = static_cast<int>(*connections);
    }
    if (change.connections || change.speed_limit) {
        manager_.set_limits(item.id, change);
    }
    return "OK";
}

nlohmann::json Service::get_global_option(const nlohmann::json&) {
    const Settings settings = manager_.settings();
    const std::string connections = number(setting_int(settings, "connections", 8));
    return {
        {"dir", setting_text(settings, "default_dir")},
        {"max-concurrent-downloads", number(setting_int(settings, "max_concurrent", 3))},
        {"max-overall-download-limit", number(setting_int(settings, "speed_limit_kbps", 0) * 1024)},
        {"split", connections},
        {"max-connection-per-server", connections},
    };
}

nlohmann::json Service::change_global_option(const nlohmann::json& params) {
    const nlohmann::json& options = options_param(params, 0);
    Settings changes;
    if (options.is_object()) {
        for (const auto& [key, value] : options.items()) {
            // Options this program has no counterpart of are passed over, as aria2 passes over
            // options that cannot change while it runs.
            if (key == "max-overall-download-limit") {
                changes["speed_limit_kbps"] = (limit_bytes(key, value) + 1023) / 1024;
            } else if (key == "max-concurrent-downloads") {
                changes["max_concurrent"] = option_integer(key, value, 1, kMaxConcurrent);
            } else if (key == "dir") {
                changes["default_dir"] =
                    confined_folder(option_text(key, value), options_.download_root).string();
            }
        }
    }
    if (!changes.empty()) {
        manager_.set_settings(changes);
    }
    return "OK";
}

nlohmann::json Service::get_global_stat(const nlohmann::json&) {
    std::int64_t speed = 0;
    std::int64_t active = 0;
    std::int64_t waiting = 0;
    std::int64_t stopped = 0;
    for (const Item& item : manager_.snapshot()) {
        if (item.status == Status::downloading) {
            ++active;
            speed += static_cast<std::int64_t>(std::max(item.speed, 0.0));
        } else if (is_waiting(item)) {
            ++waiting;
        } else {
            ++stopped;
        }
    }
    {
        std::lock_guard guard(shared_->mu);
        stopped += static_cast<std::int64_t>(shared_->removed.size());
    }
    return {
        {"downloadSpeed", number(speed)}, {"uploadSpeed", "0"},
        {"numActive", number(active)},    {"numWaiting", number(waiting)},
        {"numStopped", number(stopped)},  {"numStoppedTotal", number(stopped)},
    };
}

void Service::forget_result(std::int64_t id) {
    {
        std::lock_guard guard(shared_->mu);
        shared_->dropping.insert(id);
    }
    // The finished file stays: only the entry leaves the list.
    manager_.remove(id, /*delete_file=*/false);
    std::lock_guard guard(shared_->mu);
    shared_->dropping.erase(id);
}

nlohmann::json Service::remove_download_result(const nlohmann::json& params) {
    const std::string gid = gid_param(params, 0);
    if (std::optional<Item> item = item_by_gid(gid)) {
        if (!is_stopped(*item)) {
            throw RpcFault("Could not remove download result of GID#" + gid);
        }
        forget_result(item->id);
        return "OK";
    }
    std::lock_guard guard(shared_->mu);
    auto& removed = shared_->removed;
    auto found = std::find_if(removed.begin(), removed.end(),
                              [&gid](const auto& entry) { return entry.first == gid; });
    if (found == removed.end()) {
        throw RpcFault("Could not remove download result of GID#" + gid);
    }
    removed.erase(found);
    return "OK";
}

nlohmann::json Service::purge_download_result(const nlohmann::json&) {
    for (const Item& item : manager_.snapshot()) {
        if (is_stopped(item)) {
            forget_result(item.id);
        }
    }
    std::lock_guard guard(shared_->mu);
    shared_->removed.clear();
    return "OK";
}

nlohmann::json Service::get_version(const nlohmann::json&) {
    return {{"version", options_.version},
            {"enabledFeatures", nlohmann::json::array({"HTTPS", "Message Digest"})}};
}

nlohmann::json Service::get_session_info(const nlohmann::json&) {
    return {{"sessionId", session_id_}};
}

nlohmann::json Service::save_session(const nlohmann::json&) {
    // Every change of the list is written when it happens; the traffic counters are not.
    manager_.flush_traffic();
    return "OK";
}

// forceShutdown too: either way the running downloads are stored with their progress.
nlohmann::json Service::shutdown(const nlohmann::json&) {
    shutdown_asked_ = true;
    return "OK";
}

}  // namespace orvex::rpc
