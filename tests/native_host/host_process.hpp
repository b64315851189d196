#pragma once
// orvexdm-host run as the browser runs it: requests written to its standard input, replies read
// from its standard output.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace orvex::test {

// The 4-byte little-endian length and the body.
inline std::string frame(const std::string& body) {
    std::string out;
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((length >> shift) & 0xff);
    }
    return out + body;
}

// `arguments` as a browser passes them; standard error into `error_file` when one is given.
inline ChildProcess start_host(const std::filesystem::path& exe,
                               const std::vector<std::string>& arguments = {},
                               const std::filesystem::path& error_file = {}) {
    ChildOptions options;
    options.in = Stream::pipe();
    options.out = Stream::pipe();
    if (!error_file.empty()) {
        options.err = Stream::file(error_file.string());
    }
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess(std::move(argv), std::move(options));
}

}  // namespace orvex::test
