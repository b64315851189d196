// What a remote-control client sends: a request text read as JSON and as calls, a GET query, and
// the option values in it. Every refusal is an RpcFault with one of the interface's codes, and
// what is accepted keeps its promises.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/rpc/option_values.hpp"
#include "core/rpc/request.hpp"
#include "core/rpc/rpc_fault.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace orvex::rpc;

bool known_code(int code) {
    return code == kFaultRefused || code == kFaultParse || code == kFaultInvalidRequest;
}

void check_call(const nlohmann::json& request) {
    try {
        const Call call = read_call(request);
        FUZZ_CHECK(call.params.is_array());
        FUZZ_CHECK(request.is_object());
    } catch (const RpcFault& fault) {
        FUZZ_CHECK(fault.code() == kFaultInvalidRequest);
    }
}

void check_options(const nlohmann::json& options) {
    if (!options.is_object()) {
        return;
    }
    for (const auto& [key, value] : options.items()) {
        try {
            for (const auto& [name, text] : option_headers(value)) {
                FUZZ_CHECK(!name.empty());
                FUZZ_CHECK(name.find_first_of(":\r\n ") == std::string::npos);
                FUZZ_CHECK(text.find_first_of("\r\n") == std::string::npos);
            }
        } catch (const RpcFault& fault) {
            FUZZ_CHECK(known_code(fault.code()));
        }
        try {
            const std::string digest = option_sha256(value);
            FUZZ_CHECK(digest.size() == 64);
            FUZZ_CHECK(digest.find_first_not_of("0123456789abcdef") == std::string::npos);
        } catch (const RpcFault& fault) {
            FUZZ_CHECK(known_code(fault.code()));
        }
        try {
            FUZZ_CHECK(option_bytes(key, value) >= 0);
        } catch (const RpcFault& fault) {
            FUZZ_CHECK(known_code(fault.code()));
        }
        try {
            // Whatever a client writes as dir, the folder lies inside the root.
            const std::filesystem::path root = "/nonexistent-orvex-fuzz-root";
            const std::filesystem::path folder = confined_folder(option_text(key, value), root);
            const auto [end_root, end_folder] =
                std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
            FUZZ_CHECK(end_root == root.end());
        } catch (const RpcFault& fault) {
            FUZZ_CHECK(known_code(fault.code()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvex::fuzz::bytes_of(data, size);
    try {
        const nlohmann::json request = read_json(text);
        if (request.is_array()) {
            for (const nlohmann::json& one : request) {
                check_call(one);
            }
        } else {
            check_call(request);
        }
        if (request.is_object() && request.contains("params") && request["params"].is_array()) {
            for (const nlohmann::json& param : request["params"]) {
                check_options(param);
            }
        }
    } catch (const RpcFault& fault) {
        FUZZ_CHECK(fault.code() == kFaultParse);
    }
    try {
        const nlohmann::json request = query_request(text);
        FUZZ_CHECK(request.is_object());
        check_call(request);
    } catch (const RpcFault& fault) {
        FUZZ_CHECK(known_code(fault.code()));
    }
    if (const std::optional<std::string> decoded = query_decode(text)) {
        FUZZ_CHECK(decoded->size() <= text.size());
    }
    if (const std::optional<std::string> decoded = base64_decode(text)) {
        FUZZ_CHECK(decoded->size() <= text.size() * 3 / 4 + 1);
    }
    return 0;
}
