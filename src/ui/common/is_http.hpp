#pragma once
// The test for a link the program can download: http or https with a host part.
#include <QString>

namespace orvex::ui {

// True when `text`, without surrounding white space, parses as a URL whose scheme is http or
// https (any letter case) and whose authority is not empty. Reachability is not checked.
bool is_http(const QString& text);

}  // namespace orvex::ui
