#include "native_host/host_loop.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "native_host/app_channel.hpp"
#include "native_host/app_launcher.hpp"
#include "native_host/framing.hpp"
#include "native_host/ping.hpp"

namespace orvex::host {
namespace {

bool deliver(const std::string& line) {
    if (send_to_app(line)) {
        return true;
    }
    start_app();
    for (int attempt = 0; attempt < kRetriesAfterStart; ++attempt) {
        std::this_thread::sleep_for(kRetryDelay);
        if (send_to_app(line)) {
            return true;
        }
    }
    return false;
}

// Whether the request reached the GUI program. A request it would drop is not sent: the
// extension takes {"ok": true} as the word that the program has the download.
bool forward(const ReadResult& next) {
    Refusal refusal = Refusal::too_long;  // a line longer than the program takes
    if (const auto* refused = std::get_if<Refusal>(&next)) {
        refusal = *refused;
    } else if (const auto line = app_line(std::get<nlohmann::ordered_json>(next))) {
        return deliver(*line);
    }
    // Chromium keeps a host's standard error in its log.
    std::fprintf(stderr, "orvexdm-host: %s\n", refusal_text(refusal));
    return false;
}

}  // namespace

std::optional<HostError> run_host(int input_fd, int output_fd) {
    for (;;) {
        const ReadResult next = read_message(input_fd, kMaxLineBytes);
        if (std::holds_alternative<EndOfInput>(next)) {
            return std::nullopt;
        }
        if (const auto* error = std::get_if<HostError>(&next)) {
            return *error;
        }
        const auto* request = std::get_if<nlohmann::ordered_json>(&next);
        const auto reply = request != nullptr && is_ping(*request)
                               ? ping_answer()
                               : nlohmann::ordered_json{{"ok", forward(next)}};
        const auto written = write_message(output_fd, reply);
        if (const auto* error = std::get_if<HostError>(&written)) {
            return *error;
        }
    }
}

}  // namespace orvex::host
