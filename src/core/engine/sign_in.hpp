#pragma once
// Who a request signs in as. The client answers a server's Basic or Digest challenge with these
// credentials, and only for the host, port and scheme of the first address: a redirect to
// another never receives them (nor a user's own Authorization header).
#include <string>

namespace orvex {

struct SignIn {
    std::string user{};      // empty: no user of the download's own
    std::string password{};  // used only with `user`
    // Looks the host up in a netrc file for whatever the download does not give itself.
    bool netrc = false;
    std::string netrc_file{};  // empty: ~/.netrc

    // Whether a 401 may be answered at all.
    bool any() const { return !user.empty() || netrc; }
};

}  // namespace orvex
