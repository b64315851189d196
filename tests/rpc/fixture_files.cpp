// The fixture HTTP server as a program, for the client tests written in JavaScript: serves
// /file.bin (2 MB at full speed) and /slow.bin (20 MB at 200 kB/s) on 127.0.0.1, prints its port,
// then answers lines on stdin: "requests PATH" prints the headers of every request of PATH as one
// JSON line; end of input stops it.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fixture_server.hpp"

int main() {
    orvex::test::FixtureServer server;
    server.add_file("/file.bin", 2'000'000, 5);
    orvex::test::FileOptions slow;
    slow.bytes_per_second = 200'000;
    server.add_file("/slow.bin", 20'000'000, 6, slow);
    std::cout << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string prefix = "requests ";
        if (line.rfind(prefix, 0) != 0) {
            std::cout << "[]" << std::endl;
            continue;
        }
        nlohmann::json requests = nlohmann::json::array();
        for (const orvex::test::RequestRecord& record :
             server.requests_for(line.substr(prefix.size()))) {
            nlohmann::json headers = nlohmann::json::object();
            for (const auto& [name, value] : record.headers) {
                headers[name] = value;
            }
            requests.push_back(headers);
        }
        std::cout << requests.dump() << std::endl;
    }
    return 0;
}
