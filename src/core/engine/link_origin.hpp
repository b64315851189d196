#pragma once
// Whether two links lead to the same site: the same scheme, host and port. What a site gave the
// user (its cookies, the page it was found on) goes to that site only.
#include <string_view>

namespace orvex {

// True when both links parse and have the same scheme, host (letter case ignored) and port (a
// scheme's default port counts as written). A link that does not parse matches nothing.
// "http://Host/a" and "http://host:80/b" match; "http://127.0.0.1/" and "http://localhost/" do
// not, nor do "http://h/" and "https://h/".
bool same_origin(std::string_view a, std::string_view b);

}  // namespace orvex
