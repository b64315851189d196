#pragma once
// The window's remote control: aria2's JSON-RPC interface over the window's own Manager while
// the setting "rpc_enabled" is on, as orvexdm-daemon serves it, so that a front-end can drive the
// desktop program too. Started with the window, and started again or stopped each time the
// Settings dialog stores a change.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

namespace orvex {
class Manager;
}
namespace orvex::rpc {
class Server;
class Service;
}  // namespace orvex::rpc

namespace orvex::ui {

class MainWindow;

class RemoteControl : public QObject {
    Q_OBJECT

  public:
    // Follows `window`'s settings_saved(); aria2.shutdown ends the program as Quit does.
    RemoteControl(MainWindow& window, Manager& manager, std::string version);
    ~RemoteControl() override;

    // Brings the server in line with the settings "rpc_enabled", "rpc_port", "rpc_listen_all",
    // "default_dir" and the secret file. A port that cannot be listened on is told in a notice,
    // and the interface stays off.
    void apply();
    // Stops serving, until the next apply().
    void stop();
    // The port listened on; none while off.
    std::optional<std::uint16_t> port() const;

  private:
    struct Config {
        std::uint16_t port = 0;
        bool listen_all = false;
        std::string secret;
        std::filesystem::path download_root;
        bool operator==(const Config&) const = default;
    };
    std::optional<Config> wanted() const;  // none while turned off
    void start(const Config& config);

    MainWindow& window_;
    Manager& manager_;
    std::string version_;
    std::optional<Config> running_;
    std::unique_ptr<rpc::Service> service_;
    std::unique_ptr<rpc::Server> server_;  // ended before the service it calls
};

}  // namespace orvex::ui
