#include "native_host/ping.hpp"

#include <filesystem>
#include <string>

#include "core/program/identity.hpp"
#include "native_host/app_channel.hpp"
#include "native_host/app_launcher.hpp"

namespace orvex::host {

bool is_ping(const nlohmann::ordered_json& request) {
    if (!request.is_object()) {
        return false;
    }
    const auto cmd = request.find("cmd");
    return cmd != request.end() && *cmd == "ping";
}

nlohmann::ordered_json ping_answer() {
    std::error_code unreadable;
    const bool found = std::filesystem::exists(own_folder() / kAppExecutable, unreadable);
    const std::optional<std::string> version = ask_app_version();
    nlohmann::ordered_json answer = {{"ok", true},
                                     {"host_version", std::string(program::kVersion)},
                                     {"program_found", found},
                                     {"program_running", version.has_value()}};
    if (version && !version->empty()) {
        answer["program_version"] = *version;
    }
    return answer;
}

}  // namespace orvex::host
