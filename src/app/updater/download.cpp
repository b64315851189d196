#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/updater/updater.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/job.hpp"

namespace orvex::updater {

namespace fs = std::filesystem;

namespace {

constexpr int kConnections = 4;

fs::path make_update_dir() {
    std::string pattern = (fs::temp_directory_path() / "orvexdm-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create the update folder", pattern,
                                   std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

}  // namespace

std::string installer_name(std::string_view url) {
    const std::string_view path = url.substr(0, url.find('?'));
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return std::string(kInstallerFallbackName);
    }
    return std::string(name);
}

std::string download(const UpdateInfo& info, const std::string& ca_file) {
    require_safe_installer(info);
    const fs::path dest = make_update_dir() / installer_name(info.url);
    asio::io_context loop;
    // Like the feed, the installer comes over https at every hop: a redirect to http fails
    // before any request goes out in the clear.
    const std::unique_ptr<HttpClient> client =
        make_client(loop.get_executor(), {}, kInactivityTimeout, kConnections,
                    Trust{.ca_file = ca_file, .extra_ca_file = {}}, Schemes::https_only);
    JobOptions options;
    options.connections = kConnections;
    options.expected_sha256 = info.sha256;
    options.client = client.get();
    Job job(info.url, dest.string(), std::move(options));

    std::string result;
    std::exception_ptr failure;
    asio::co_spawn(loop, job.run(), [&](std::exception_ptr e, std::string path) {
        failure = e;
        result = std::move(path);
    });
    loop.run();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

}  // namespace orvex::updater
