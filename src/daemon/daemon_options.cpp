#include "daemon/daemon_options.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "core/rpc/option_values.hpp"
#include "core/rpc/rpc_fault.hpp"

namespace orvex::daemon {

ParsedOptions parse_options(int argc, char** argv) {
    CLI::App app(
        "Runs Orvex Download Manager's downloads without a window, on the same data folder, "
        "driven over aria2's JSON-RPC interface (http://HOST:PORT/jsonrpc and WebSocket on the "
        "same path). --dir, --max-concurrent-downloads and --max-overall-download-limit are "
        "stored in the settings, as the window's Settings dialog stores them.",
        "orvexdm-daemon");
    ParsedOptions parsed;
    DaemonOptions& o = parsed.options;
    std::string secret;
    std::string dir;
    std::int64_t max_concurrent = 0;
    std::string limit_text;
    bool secure = false;
    std::string certificate;
    std::string private_key;
    app.add_option("--rpc-listen-port", o.port, "port of the interface")
        ->check(CLI::Range(1, 65535))
        ->default_val(6800);
    CLI::Option* secret_option = app.add_option(
        "--rpc-secret", secret,
        "the token clients send; without it, a secret made once and kept in the data folder's "
        "rpc-secret file");
    app.add_flag("--rpc-listen-all", o.listen_all,
                 "listen on every address of the machine, not only 127.0.0.1 and ::1 (across a "
                 "network, with --rpc-secure only: plain HTTP shows the secret to anyone on the "
                 "way)");
    app.add_flag("--rpc-secure", secure,
                 "serve HTTPS and WSS only, with --rpc-certificate and --rpc-private-key");
    CLI::Option* certificate_option = app.add_option(
        "--rpc-certificate", certificate, "the server's certificate (PEM, its chain after it)");
    CLI::Option* key_option =
        app.add_option("--rpc-private-key", private_key, "the certificate's private key (PEM)");
    app.add_flag("--rpc-allow-origin-all", o.allow_origin_all,
                 "answer web pages of any origin (CORS: Access-Control-Allow-Origin: *)");
    CLI::Option* dir_option = app.add_option("--dir", dir, "the folder downloads go to");
    CLI::Option* concurrent_option = app.add_option("--max-concurrent-downloads", max_concurrent,
                                                    "downloads running at the same time, 1 to 20")
                                         ->check(CLI::Range(1, 20));
    CLI::Option* limit_option =
        app.add_option("--max-overall-download-limit", limit_text,
                       "bytes per second over all downloads, with K or M (1K = 1024); 0: none");
    try {
        app.parse(argc, argv);
        if (secret_option->count() > 0) {
            if (secret.empty()) {
                throw CLI::ValidationError("--rpc-secret", "must not be empty");
            }
            o.secret = secret;
        }
        const bool have_files = certificate_option->count() > 0 && key_option->count() > 0;
        if (secure && !have_files) {
            throw CLI::ValidationError(
                "--rpc-secure needs both --rpc-certificate FILE and --rpc-private-key FILE");
        }
        if (!secure && (certificate_option->count() > 0 || key_option->count() > 0)) {
            // Serving plain HTTP to someone who meant TLS would show the secret to the network.
            throw CLI::ValidationError(
                "--rpc-certificate and --rpc-private-key take effect with --rpc-secure only");
        }
        if (secure) {
            o.certificate = certificate;
            o.private_key = private_key;
        }
        if (dir_option->count() > 0) {
            o.dir = dir;
        }
        if (concurrent_option->count() > 0) {
            o.max_concurrent = max_concurrent;
        }
        if (limit_option->count() > 0) {
            try {
                o.speed_limit_bytes = rpc::option_bytes("--max-overall-download-limit", limit_text);
            } catch (const rpc::RpcFault& fault) {
                throw CLI::ValidationError(fault.what());
            }
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            parsed.exit_status = app.exit(e);
            return parsed;
        }
        std::fprintf(stderr, "orvexdm-daemon: %s\n", e.what());
        parsed.exit_status = 2;
    }
    return parsed;
}

}  // namespace orvex::daemon
