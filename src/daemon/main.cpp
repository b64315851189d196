// orvexdm-daemon: the download manager without a window, driven over aria2's JSON-RPC interface.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "app/ipc/instance_lock.hpp"
#include "core/log/log.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager.hpp"
#include "core/paths/paths.hpp"
#include "core/program/identity.hpp"
#include "core/rpc/rpc_secret.hpp"
#include "core/rpc/service.hpp"
#include "daemon/daemon_options.hpp"
#include "rpc/server.hpp"
#include "rpc/tls_context.hpp"

namespace orvex::daemon {
namespace {

namespace fs = std::filesystem;

// The command line's settings, stored as the window stores its own.
void apply_settings(Manager& manager, const DaemonOptions& o) {
    Settings changes;
    if (o.dir) {
        const fs::path dir = fs::absolute(*o.dir).lexically_normal();
        fs::create_directories(dir);
        changes["default_dir"] = dir.string();
    }
    if (o.max_concurrent) {
        changes["max_concurrent"] = *o.max_concurrent;
    }
    if (o.speed_limit_bytes) {
        changes["speed_limit_kbps"] = (*o.speed_limit_bytes + 1023) / 1024;
    }
    if (!changes.empty()) {
        manager.set_settings(changes);
    }
}

int run(int argc, char** argv) {
    const ParsedOptions parsed = parse_options(argc, argv);
    if (parsed.exit_status) {
        return *parsed.exit_status;
    }
    const DaemonOptions& o = parsed.options;
    // A certificate that cannot be used stops the start before anything else happens.
    const std::shared_ptr<boost::asio::ssl::context> tls =
        o.certificate && o.private_key
            ? rpc::make_tls_context(rpc::TlsFiles{*o.certificate, *o.private_key})
            : nullptr;
    // Blocked before any thread starts, so that every thread inherits the mask and the signals
    // wait for sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    setup_logging();
    program_log().info("orvexdm-daemon " + std::string(program::kVersion) + " starting");
    const fs::path data = data_dir();
    const auto data_lock = ipc::claim_data_folder(data);
    if (!data_lock) {
        program_log().error("another instance runs on this data folder");
        std::cerr << "orvexdm-daemon: another instance of Orvex Download Manager (the window or "
                     "a daemon) runs on the data folder "
                  << data.string() << "; stop it first.\n";
        return 1;
    }
    std::string secret;
    if (o.secret) {
        secret = *o.secret;
    } else {
        const fs::path secret_path = data / rpc::kSecretFile;
        secret = rpc::load_or_create_secret(secret_path);
        std::cerr << "orvexdm-daemon: the RPC secret is in " << secret_path.string() << "\n";
    }

    Manager manager;
    apply_settings(manager, o);
    fs::path root = setting_text(manager.settings(), "default_dir");
    fs::create_directories(root);
    manager.start();
    {
        rpc::ServiceOptions service_options;
        service_options.secret = secret;
        service_options.download_root = root;
        service_options.version = std::string(program::kVersion);
        rpc::Service service(manager, service_options);

        rpc::ServerOptions server_options;
        server_options.port = o.port;
        server_options.listen_all = o.listen_all;
        server_options.allow_origin_all = o.allow_origin_all;
        server_options.tls = tls;
        server_options.on_shutdown = [] { ::kill(::getpid(), SIGTERM); };
        rpc::Server server(service, server_options);
        const std::string where =
            std::string(o.listen_all ? "every address" : "127.0.0.1 and ::1") +
            (server_options.tls ? " (HTTPS and WSS)" : "");
        program_log().info("listening on " + where + " port " + std::to_string(server.port()));
        std::cerr << "orvexdm-daemon: listening on " << where << " port " << server.port()
                  << ", downloads go to " << root.string() << "\n";

        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        program_log().info(std::string("stopping on ") +
                           (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    }
    manager.stop();
    program_log().info("exit");
    return 0;
}

}  // namespace
}  // namespace orvex::daemon

int main(int argc, char** argv) {
    try {
        return orvex::daemon::run(argc, argv);
    } catch (const std::exception& error) {
        orvex::program_log().critical("orvexdm-daemon failed", std::current_exception());
        std::cerr << "orvexdm-daemon: " << error.what() << "\n";
        return 1;
    }
}
