#pragma once
// JSON-RPC 2.0 texts: a request read into a call, the answers written back, and the query of a
// GET request ("method", "id" and "params", the last as base64 of a JSON list).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvex::rpc {

struct Call {
    nlohmann::json id;  // null when the request had none
    std::string method;
    nlohmann::json params = nlohmann::json::array();
};

// One request object; RpcFault with kFaultInvalidRequest when it is none.
Call read_call(const nlohmann::json& request);

// The JSON text `text`; RpcFault with kFaultParse when it is not JSON.
nlohmann::json read_json(std::string_view text);

// The request a GET query stands for; RpcFault when a part is missing or not decodable.
nlohmann::json query_request(std::string_view query);

nlohmann::json result_message(const nlohmann::json& id, nlohmann::json result);
nlohmann::json error_message(const nlohmann::json& id, int code, const std::string& message);
nlohmann::json notification_message(const std::string& method, const std::string& gid);

// Decodes %XX escapes and "+" (a blank in a query); absent on a broken escape.
std::optional<std::string> query_decode(std::string_view text);
// Standard base64, padding optional; absent on anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvex::rpc
