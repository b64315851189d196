#pragma once
#include "core/log/log.hpp"

namespace orvex {

// The engine's logger, "orvexdm.engine".
const Logger& engine_log();

}  // namespace orvex
