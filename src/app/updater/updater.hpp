#pragma once
// The self-updater: asks the publisher's feed whether a newer version exists, and downloads the
// installer it names with the download engine, which verifies its SHA-256. Both calls block the
// calling thread; run them off the GUI thread.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/program/identity.hpp"

namespace orvex::updater {

// What the feed says of a newer version.
struct UpdateInfo {
    std::string version;
    std::string url;     // begins with "https://"
    std::string sha256;  // 64 characters, either case
};

// A feed that names no version, or a newer version without a safe installer address and digest.
class UpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    const char* code() const noexcept { return "update"; }
};

// Compares two version texts by their numbers: white space at both ends and leading "v"s are
// dropped, the text is split at ".", and the parts made of decimal digits only are compared as
// numbers from the left (a prefix is the lower). Negative, zero or positive as `a` is lower,
// equal or higher.
int compare_versions(std::string_view a, std::string_view b);

// Fetches the feed (one GET, 15 s, https only at every hop, no proxy) and returns the newer
// version it names, or nullopt when it names this version or an older one. Fails with the
// engine's HttpFailure (transport, status of 400 or above, a body that is not JSON) or with
// UpdateError. `ca_file` (PEM) replaces the system's CAs when it is not empty.
std::optional<UpdateInfo> check(const std::string& url = std::string(program::UPDATE_URL),
                                const std::string& ca_file = {});

// Fails with UpdateError "update info is missing a https url or sha256" unless the address
// begins with "https://" and the digest has 64 characters.
void require_safe_installer(const UpdateInfo& info);

// The installer's file name in `url`: its last component before any query, never percent-
// decoded; kInstallerFallbackName when that is empty, "." or "..".
std::string installer_name(std::string_view url);

// The name of an installer whose address ends in "/". No extension, so the desktop recognises
// the package (.deb, AppImage) by its content when it opens the file.
inline constexpr std::string_view kInstallerFallbackName = "Orvex-Download-Manager-setup";

// Downloads the installer into a new "orvexdm-update-*" folder in the temporary folder with a job
// of 4 connections that checks `info.sha256`, on an event loop of its own on the calling thread,
// and returns its path. Every request is https, redirects included: a redirect to http fails
// (the job's NetworkError) before it is followed. Fails with any error of the job
// (IntegrityError "SHA-256 does not match" leaves only the part file). The folder stays in place
// either way. Information that check() would refuse (no https address or no 64-character digest)
// fails with UpdateError at once, so nothing unverified is ever handed back.
std::string download(const UpdateInfo& info, const std::string& ca_file = {});

}  // namespace orvex::updater
