#pragma once
// Who started the host. Chromium passes the calling extension's origin ("chrome-extension://ID/",
// on some systems followed by "--parent-window=N"); Firefox passes the path of the host's
// manifest and the add-on's id. Neither changes what the host forwards or answers; the caller
// only names, in the line the browser keeps in its log, whom a failure happened to.
#include <string>
#include <vector>

namespace orvex::host {

// The origin or the add-on id; empty when the host was started without arguments.
std::string caller_of(const std::vector<std::string>& arguments);

}  // namespace orvex::host
