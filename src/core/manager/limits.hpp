#pragma once
// Values derived from the settings map: the shared speed limit, the concurrency cap and the
// connections of a run, with the resource-saver mode ("eco_mode") applied.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/db/settings.hpp"

namespace orvex {

// A setting read as an integer (numbers truncated, booleans 0/1, digit texts parsed); `fallback`
// when it is absent, null or unreadable.
std::int64_t setting_int(const Settings& settings, std::string_view key, std::int64_t fallback);
// A setting read as a truth value; false when absent.
bool setting_bool(const Settings& settings, std::string_view key);
// A text setting; `fallback` when absent or not a text.
std::string setting_text(const Settings& settings, std::string_view key,
                         std::string_view fallback = "");

// Rate of the shared limiter in bytes per second; 0 for no limit.
std::int64_t limiter_rate(const Settings& settings);
// How many downloads may run at once.
int max_concurrent(const Settings& settings);
// Connections for the next run of an item that asks for `connections`.
int run_connections(const Settings& settings, int connections);

}  // namespace orvex
