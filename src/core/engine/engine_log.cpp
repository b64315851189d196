#include "core/engine/engine_log.hpp"

namespace orvex {

const Logger& engine_log() {
    static const Logger logger("orvexdm.engine");
    return logger;
}

}  // namespace orvex
