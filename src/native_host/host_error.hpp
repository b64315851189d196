#pragma once
// The ways the host ends early; each is also its exit status.
namespace orvex::host {

enum class HostError : int {
    short_body = 3,     // the input ended inside a body
    bad_json = 4,       // a body that is not UTF-8 JSON
    input_failed = 5,   // reading standard input failed
    output_closed = 6,  // a reply could not be written
};

const char* host_error_text(HostError error);

}  // namespace orvex::host
