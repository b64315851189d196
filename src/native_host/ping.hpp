#pragma once
// The host's own answer to {"cmd": "ping"}, which the extension sends to tell the user whether the
// bridge works. It never starts the GUI program: a running program is asked for its version over
// its channel; one that is not running is reported as such.
#include <nlohmann/json.hpp>

namespace orvex::host {

bool is_ping(const nlohmann::ordered_json& request);

// {"ok": true, "host_version": V, "program_found": B, "program_running": B} and, when the
// running program told it, "program_version": V. "program_found" says whether the GUI program's
// executable is beside the host (so that a hand-over can start it).
nlohmann::ordered_json ping_answer();

}  // namespace orvex::host
