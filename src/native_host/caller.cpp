#include "native_host/caller.hpp"

namespace orvex::host {

std::string caller_of(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return {};
    }
    if (arguments.front().starts_with("chrome-extension://") || arguments.size() == 1) {
        return arguments.front();
    }
    return arguments[1];
}

}  // namespace orvex::host
