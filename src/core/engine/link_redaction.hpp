#pragma once
// Links as they may appear in a log: without the secrets a link can carry.
#include <string>
#include <string_view>

namespace orvex {

// `url` with its user information ("user:password@") and its query replaced by "…"; the
// scheme, host, port, path and fragment stay.
// "https://u:p@host/a?token=x" -> "https://…@host/a?…"
std::string redact_link(std::string_view url);

// `text` with every link in it ("scheme://" up to the next blank, quotation mark, "<" or ">")
// redacted by redact_link; the rest of the text stays as it is.
// "failed on 'https://h/a?t=x' at once" -> "failed on 'https://h/a?…' at once"
std::string redact_links_in(std::string_view text);

}  // namespace orvex
