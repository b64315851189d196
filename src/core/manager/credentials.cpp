/*
 * Keeps a download's sign-in inside its `extra` JSON: with_credentials writes or removes the
 * object, and credentials_user and download_sign_in read it through stored(), so an absent,
 * non-object or still-sealed entry reads as empty strings.
 */
#include "core/manager/credentials.hpp"

#include "core/manager/limits.hpp"

namespace orvex {

namespace {

std::string text_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    // A missing member and a non-string value both give an empty string.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The stored object; null when absent, or still sealed because its key could not be read.
const nlohmann::json* stored(const nlohmann::json& extra) {
    if (!extra.is_object()) {
        return nullptr;
    }
    auto it = extra.find(kCredentialsKey);
    return it != extra.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

nlohmann::json with_credentials(nlohmann::json extra, const std::string& user,
                                const std::string& password) {
    // A null or non-object `extra` is replaced by an empty object before the member is set or
    // erased.
    if (!extra.is_object()) {
        extra = nlohmann::json::object();
    }
    if (user.empty()) {
        extra.erase(kCredentialsKey);
    } else {
        extra[kCredentialsKey] = {{"user", user}, {"password", password}};
    }
    return extra;
}

std::string credentials_user(const nlohmann::json& extra) {
    const nlohmann::json* credentials = stored(extra);
    return credentials ? text_member(*credentials, "user") : std::string();
}

SignIn download_sign_in(const nlohmann::json& extra, const Settings& settings) {
    SignIn sign_in;
    if (const nlohmann::json* credentials = stored(extra)) {
        sign_in.user = text_member(*credentials, "user");
        sign_in.password = text_member(*credentials, "password");
    }
    // netrc comes from the settings even when the download has no credentials of its own.
    sign_in.netrc = setting_bool(settings, "use_netrc");
    return sign_in;
}

}  // namespace orvex
