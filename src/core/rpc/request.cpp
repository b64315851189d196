#include "core/rpc/request.hpp"

#include "core/rpc/rpc_fault.hpp"

namespace orvex::rpc {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

Call read_call(const nlohmann::json& request) {
    if (!request.is_object()) {
        throw RpcFault("Invalid Request.", kFaultInvalidRequest);
    }
    Call call;
    if (auto id = request.find("id"); id != request.end()) {
        call.id = *id;
    }
    auto method = request.find("method");
    if (method == request.end() || !method->is_string()) {
        throw RpcFault("Invalid Request.", kFaultInvalidRequest);
    }
    call.method = method->get<std::string>();
    if (auto params = request.find("params"); params != request.end() && !params->is_null()) {
        if (!params->is_array()) {
            throw RpcFault("Invalid Request.", kFaultInvalidRequest);
        }
        call.params = *params;
    }
    return call;
}

nlohmann::json read_json(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        throw RpcFault("Parse error.", kFaultParse);
    }
    return value;
}

nlohmann::json query_request(std::string_view query) {
    nlohmann::json request = nlohmann::json::object();
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = pair.substr(0, eq);
        const std::optional<std::string> value = query_decode(pair.substr(eq + 1));
        if (!value) {
            throw RpcFault("Parse error.", kFaultParse);
        }
        if (key == "method") {
            request["method"] = *value;
        } else if (key == "id") {
            request["id"] = *value;
        } else if (key == "params") {
            const std::optional<std::string> json = base64_decode(*value);
            if (!json) {
                throw RpcFault("Parse error.", kFaultParse);
            }
            request["params"] = read_json(*json);
        }
    }
    return request;
}

nlohmann::json result_message(const nlohmann::json& id, nlohmann::json result) {
    return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

nlohmann::json error_message(const nlohmann::json& id, int code, const std::string& message) {
    return {{"id", id}, {"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}};
}

nlohmann::json notification_message(const std::string& method, const std::string& gid) {
    return {{"jsonrpc", "2.0"},
            {"method", method},
            {"params", nlohmann::json::array({{{"gid", gid}}})}};
}

std::optional<std::string> query_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int value = base64_value(c);
        if (value < 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

}  // namespace orvex::rpc
