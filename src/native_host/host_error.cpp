#include "native_host/host_error.hpp"

namespace orvex::host {

const char* host_error_text(HostError error) {
    switch (error) {
        case HostError::short_body:
            return "input ended inside a message";
        case HostError::bad_json:
            return "message is not UTF-8 JSON";
        case HostError::input_failed:
            return "could not read standard input";
        case HostError::output_closed:
            return "could not write a reply";
    }
    return "unknown error";
}

}  // namespace orvex::host
