#include "app/shell/command_line.hpp"

#include <algorithm>
#include <cctype>

namespace orvex::app {

std::optional<std::string> find_link(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg.starts_with("http")) {
            return arg;
        }
    }
    return std::nullopt;
}

bool wants_tray(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--tray") != args.end();
}

std::map<std::string, std::string> kept_headers(const nlohmann::json& headers) {
    std::map<std::string, std::string> kept;
    if (headers.is_null() || headers.empty()) {
        return kept;
    }
    for (const auto& [name, value] : headers.get_ref<const nlohmann::json::object_t&>()) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower != "referer" && lower != "cookie" && lower != "user-agent") {
            continue;
        }
        auto text = value.get<std::string>();
        if (!text.empty()) {
            kept[name] = std::move(text);
        }
    }
    return kept;
}

std::optional<InstanceRequest> read_request(const nlohmann::json& message) {
    const std::string cmd = message.value("cmd", std::string());
    if (cmd == "show") {
        return InstanceRequest{};
    }
    if (cmd != "add" && cmd != "video") {
        return std::nullopt;
    }
    InstanceRequest request;
    request.url = message.value("url", std::string());
    if (request.url.empty()) {
        return std::nullopt;
    }
    if (cmd == "video") {
        request.kind = InstanceRequest::Kind::video;
        return request;
    }
    request.kind = InstanceRequest::Kind::add;
    request.headers = kept_headers(message.value("headers", nlohmann::json()));
    request.filename = message.value("filename", std::string());
    return request;
}

}  // namespace orvex::app
