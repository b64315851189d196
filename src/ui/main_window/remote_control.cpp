#include "ui/main_window/remote_control.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/log/log.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager.hpp"
#include "core/rpc/rpc_secret.hpp"
#include "core/rpc/service.hpp"
#include "rpc/server.hpp"
#include "ui/common/texts.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/main_window/notices.hpp"

namespace orvex::ui {
namespace {

constexpr auto kNoticeShownFor = std::chrono::seconds(10);

}  // namespace

RemoteControl::RemoteControl(MainWindow& window, Manager& manager, std::string version)
    : window_(window), manager_(manager), version_(std::move(version)) {
    connect(&window_, &MainWindow::settings_saved, this, [this] { apply(); });
}

RemoteControl::~RemoteControl() {
    stop();
}

std::optional<RemoteControl::Config> RemoteControl::wanted() const {
    const Settings settings = manager_.settings();
    if (!setting_bool(settings, "rpc_enabled")) {
        return std::nullopt;
    }
    Config config;
    config.port = static_cast<std::uint16_t>(setting_int(settings, "rpc_port", 6800));
    config.listen_all = setting_bool(settings, "rpc_listen_all");
    config.secret = rpc::load_or_create_secret(manager_.data_folder() / rpc::kSecretFile);
    config.download_root = setting_text(settings, "default_dir");
    return config;
}

void RemoteControl::apply() {
    std::optional<Config> config;
    try {
        config = wanted();
    } catch (const std::exception& e) {
        program_log().error("reading the remote-control secret failed", std::current_exception());
        stop();
        window_.notices().show(
            {text_of("set_remote"),
             text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()),
             true,
             kNoticeShownFor,
             {}});
        return;
    }
    if (config == running_) {
        return;
    }
    stop();
    if (config) {
        start(*config);
    }
}

void RemoteControl::start(const Config& config) {
    rpc::ServiceOptions service_options;
    service_options.secret = config.secret;
    service_options.download_root = config.download_root;
    service_options.version = version_;
    auto service = std::make_unique<rpc::Service>(manager_, service_options);

    rpc::ServerOptions server_options;
    server_options.port = config.port;
    server_options.listen_all = config.listen_all;
    // Called on the network thread: the window ends the program from its own.
    server_options.on_shutdown = [window = &window_] {
        QMetaObject::invokeMethod(
            window, [window] { Q_EMIT window->quit_requested(); }, Qt::QueuedConnection);
    };
    try {
        server_ = std::make_unique<rpc::Server>(*service, server_options);
    } catch (const std::system_error& e) {
        program_log().warning(std::string("the remote control cannot listen: ") + e.what());
        const QString text = e.code().value() == EADDRINUSE
                                 ? text_of("rpc_port_taken", {{"port", config.port}})
                                 : text_of("rpc_cannot_listen",
                                           {{"port", config.port}, {"reason", e.code().message()}});
        window_.notices().show({text_of("set_remote"), text, true, kNoticeShownFor, {}});
        return;
    }
    service_ = std::move(service);
    running_ = config;
    program_log().info("remote control listening on port " + std::to_string(server_->port()));
}

void RemoteControl::stop() {
    if (server_) {
        program_log().info("remote control stopped");
    }
    server_.reset();
    service_.reset();
    running_.reset();
}

std::optional<std::uint16_t> RemoteControl::port() const {
    if (!server_) {
        return std::nullopt;
    }
    return server_->port();
}

}  // namespace orvex::ui
