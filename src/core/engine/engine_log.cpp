/*
 * A function-local static builds the single logger on first call.
 */
#include "core/engine/engine_log.hpp"

namespace orvex {

const Logger& engine_log() {
    static const Logger kLogger("orvexdm.engine");
    return kLogger;
}

}  // namespace orvex
