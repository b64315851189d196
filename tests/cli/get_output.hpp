#pragma once
// Reading what an orvexdm-get run left behind: its last printed line, the body bytes the fixture
// server sent it.
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "fixture_server.hpp"

namespace orvex::test {

inline std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

inline std::int64_t body_bytes(const std::vector<RequestRecord>& requests) {
    return std::accumulate(
        requests.begin(), requests.end(), std::int64_t{0},
        [](std::int64_t sum, const RequestRecord& r) { return sum + r.body_bytes_sent; });
}

}  // namespace orvex::test
