#pragma once
// The remote-control interface over a Manager: JSON-RPC requests in, answers and notifications
// out, as aria2's clients expect them. Transport-free: the server hands it texts.
//
// Threads: `handle` and `handle_query` are called by one thread at a time (they play the part of
// the window's thread for the Manager); the notification sink is called from whichever thread
// changed the list, with no lock of the Manager held.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/manager/manager.hpp"
#include "core/rpc/request.hpp"

namespace orvex::rpc {

struct ServiceOptions {
    std::string secret;  // the "token:" every aria2.* call carries
    // Downloads are written inside it alone; `dir` options resolve against it.
    std::filesystem::path download_root;
    std::string version;
};

class Service {
  public:
    Service(Manager& manager, ServiceOptions options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    struct Reply {
        std::string text;           // empty when nothing is to be answered (a lone notification)
        bool unauthorized = false;  // some call had a wrong token: the server answers late
        // A call asked the program to end (shutdown or forceShutdown): the server answers, then
        // ends it.
        bool shutdown = false;
    };
    // A POST body or a WebSocket message: one request or a batch.
    Reply handle(std::string_view text);
    // The query of a GET request.
    Reply handle_query(std::string_view query);

    // Receives the text of every notification; replaces the sink before. Called from the
    // threads that change the list.
    void on_notification(std::function<void(const std::string& text)> sink);

    // The methods answered, by name.
    static std::vector<std::string> method_names();

  private:
    using Method = nlohmann::json (Service::*)(const nlohmann::json& params);
    struct MethodEntry {
        const char* name;
        Method method;
    };
    static const std::vector<MethodEntry>& methods();

    nlohmann::json answer(const nlohmann::json& request, Reply& reply);
    nlohmann::json call(const std::string& name, nlohmann::json params, Reply& reply);
    bool token_matches(const nlohmann::json& first) const;

    void on_manager_event(ListenerEvent event, const Item& item);
    std::optional<Item> item_by_gid(const std::string& gid);
    Item existing(const nlohmann::json& params, std::size_t index);
    std::optional<nlohmann::json> removed_by_gid(const std::string& gid);
    nlohmann::json fields(const Item& item, const nlohmann::json& keys);
    nlohmann::json listing(const std::vector<Item>& items, const nlohmann::json& params);
    void forget_result(std::int64_t id);

    nlohmann::json add_uri(const nlohmann::json& params);
    nlohmann::json unsupported(const nlohmann::json& params);
    nlohmann::json remove(const nlohmann::json& params);
    nlohmann::json pause(const nlohmann::json& params);
    nlohmann::json pause_all(const nlohmann::json& params);
    nlohmann::json unpause(const nlohmann::json& params);
    nlohmann::json unpause_all(const nlohmann::json& params);
    nlohmann::json tell_status(const nlohmann::json& params);
    nlohmann::json get_uris(const nlohmann::json& params);
    nlohmann::json get_files(const nlohmann::json& params);
    nlohmann::json tell_active(const nlohmann::json& params);
    nlohmann::json tell_waiting(const nlohmann::json& params);
    nlohmann::json tell_stopped(const nlohmann::json& params);
    nlohmann::json change_position(const nlohmann::json& params);
    nlohmann::json get_option(const nlohmann::json& params);
    nlohmann::json change_option(const nlohmann::json& params);
    nlohmann::json get_global_option(const nlohmann::json& params);
    nlohmann::json change_global_option(const nlohmann::json& params);
    nlohmann::json get_global_stat(const nlohmann::json& params);
    nlohmann::json remove_download_result(const nlohmann::json& params);
    nlohmann::json purge_download_result(const nlohmann::json& params);
    nlohmann::json get_version(const nlohmann::json& params);
    nlohmann::json get_session_info(const nlohmann::json& params);
    nlohmann::json save_session(const nlohmann::json& params);
    nlohmann::json shutdown(const nlohmann::json& params);

    // Moves a waiting item to `place` among the waiting items; returns where it ends.
    std::int64_t move_waiting(std::int64_t id, std::int64_t place);

    Manager& manager_;
    ServiceOptions options_;
    std::string session_id_;
    bool shutdown_asked_ = false;  // set by the call being answered

    // The listener's state; it outlives the Service inside the Manager's listener list, which
    // has no way to drop a listener, and is cut off when the Service ends.
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvex::rpc
