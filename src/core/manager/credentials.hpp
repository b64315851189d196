#pragma once
// A download's own sign-in, kept in its `extra` under "credentials" as {"user", "password"}.
// The database holds it sealed like cookies (CookieSeal); it is never logged or shown, and the
// window shows the user name only.
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/settings.hpp"
#include "core/engine/sign_in.hpp"

namespace orvex {

inline constexpr const char* kCredentialsKey = "credentials";

// `extra` with the credentials set; an empty user removes them.
nlohmann::json with_credentials(nlohmann::json extra, const std::string& user,
                                const std::string& password);

// The user name stored in `extra`; empty when none.
std::string credentials_user(const nlohmann::json& extra);

// How a run of the download signs in: its own credentials, and netrc when "use_netrc" is on.
SignIn download_sign_in(const nlohmann::json& extra, const Settings& settings);

}  // namespace orvex
