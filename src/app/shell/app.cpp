#include "app/shell/app.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include <QEvent>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "app/ipc/channel.hpp"
#include "app/ipc/instance_lock.hpp"
#include "app/ipc/socket_path.hpp"
#include "app/platform/finished_command.hpp"
#include "app/platform/host_manifests.hpp"
#include "app/platform/notifications.hpp"
#include "app/shell/command_line.hpp"
#include "app/shell/desktop_services.hpp"
#include "app/shell/display.hpp"
#include "app/shell/ending.hpp"
#include "app/shell/termination.hpp"
#include "app/shell/uncaught.hpp"
#include "app/shell/update_at_start.hpp"
#include "core/i18n/i18n.hpp"
#include "core/log/log.hpp"
#include "core/manager/manager.hpp"
#include "core/paths/paths.hpp"
#include "core/program/identity.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/main_window/remote_control.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::app {
namespace {

std::string setting_text(const Manager& manager, const std::string& key) {
    const auto value = manager.setting(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Qt aborts when its platform cannot open a display: decide before it tries. Returns false, with
// the sentence on standard error, when no display can be opened; the platform list chosen is
// given to Qt alone, not to the programs the program starts.
bool choose_display(std::optional<std::string>& chosen) {
    const PlatformChoice choice =
        choose_platform(DisplayEnv::from_process(), DisplayProbes::system());
    if (choice.problem) {
        std::cerr << no_display_sentence(*choice.problem) << '\n';
        return false;
    }
    if (!choice.platforms.empty()) {
        chosen = choice.platforms;
        ::setenv("QT_QPA_PLATFORM", choice.platforms.c_str(), 1);
    }
    return true;
}

// Writes "window shown on PLATFORM" the first time the window system shows the window: the sign
// from outside that a window exists.
class FirstExposure : public QObject {
  public:
    explicit FirstExposure(QWidget& window) : QObject(&window), window_(window) {
        window.winId();  // creates the native window to watch
        window.windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            program_log().info("window shown on " + QGuiApplication::platformName().toStdString());
        }
        return false;
    }

  private:
    QWidget& window_;
};

// Only "add" messages carry a link; a start without one asks the running instance to show.
nlohmann::ordered_json handshake_message(const std::optional<std::string>& link) {
    if (link) {
        return {{"cmd", "add"}, {"url", *link}};
    }
    return {{"cmd", "show"}, {"url", ""}};
}

// Starts are serialised from before the handshake until the new instance listens, so two
// starts at the same moment never both become instances on one database. Without a place for
// the lock the start goes on unguarded, as the channel would not work either.
std::unique_ptr<ipc::InstanceLock> take_start_lock() {
    try {
        auto lock = std::make_unique<ipc::InstanceLock>(ipc::socket_path().parent_path() /
                                                        (std::string(ipc::PIPE_NAME) + ".lock"));
        lock->lock();
        return lock;
    } catch (const std::exception&) {
        return nullptr;
    }
}

int run(const std::vector<std::string>& args) {
    catch_termination_signals();
    setup_logging();
    program_log().info(std::string(program::APP_NAME) + " " + std::string(program::kVersion) +
                       " starting");
    std::optional<std::string> platforms;
    if (!choose_display(platforms)) {
        return 1;
    }
    static int qt_argc = 1;
    static char qt_name[] = "OrvexDownloadManager";
    static char* qt_argv[] = {qt_name, nullptr};
    Application application(qt_argc, qt_argv);
    if (platforms) {
        ::unsetenv("QT_QPA_PLATFORM");
    }
    QApplication::setApplicationName(QString::fromUtf8(
        program::APP_NAME.data(), static_cast<qsizetype>(program::APP_NAME.size())));
    QApplication::setDesktopFileName(
        QString::fromUtf8(program::kAppId.data(), static_cast<qsizetype>(program::kAppId.size())));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(
        QIcon(QString::fromStdString(resource("assets", "icon.png").string())));
    Ending ending;
    run_on_termination(&application, [&ending] { ending.request(); });

    const std::optional<std::string> link = find_link(args);
    auto start_lock = take_start_lock();
    if (ipc::send(handshake_message(link))) {
        return 0;
    }
    // Whatever became of the channel, a second instance never runs on the same database.
    const auto data_lock = ipc::claim_data_folder(data_dir());
    if (!data_lock) {
        program_log().error("another instance runs on this data folder and does not answer");
        std::cerr << "OrvexDownloadManager is already running on this data folder ("
                  << data_dir().string() << ") but does not answer; close it and start again.\n";
        return 1;
    }

    // Left to the process's end on purpose: a background call of a dialog (a probe, a link
    // refresh) may still be inside it after the loop; stop() below has saved everything.
    auto* manager = new Manager();
    restyle(*manager, nullptr);
    manager->start();

    platform::Notifications notices;
    platform::FinishedCommand finished_command;
    ui::DesktopOps desktop = desktop_ops(notices);
    desktop.finished_file = [manager, &finished_command](const std::filesystem::path& file) {
        finished_command.run(QString::fromStdString(setting_text(*manager, "done_program")),
                             QString::fromStdString(setting_text(*manager, "done_args")), file);
    };
    const ui::UpdateOps update = update_ops();
    ui::MainWindow window(
        *manager, [manager, &window] { restyle(*manager, &window); }, desktop, update);
    QObject::connect(&window, &ui::MainWindow::quit_requested, &window,
                     [&ending] { ending.request(); });
    new FirstExposure(window);
    ui::RemoteControl remote(window, *manager, std::string(program::kVersion));
    remote.apply();

    ipc::Server server([&window](const nlohmann::json& message) { on_message(window, message); });
    if (!server.listen()) {
        program_log().warning("could not listen on the ipc pipe");
    }
    start_lock.reset();

    try {
        platform::register_native_host();
    } catch (...) {
        program_log().error("native host registration failed", std::current_exception());
    }

    if (!wants_tray(args)) {
        window.show();
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Started for a tray that is not there (autostart, the browser's host): the user must
        // still see that it runs and reach it.
        window.showMinimized();
    }
    if (link) {
        // From inside the loop: a modal dialog opened before it could not be ended by Quit or a
        // signal.
        QTimer::singleShot(0, &window, [&window, url = QString::fromStdString(*link)] {
            window.show_front();
            window.add_url(url);
        });
    }
    std::shared_ptr<ui::BgCall> update_check;
    const auto check_updates = manager->setting("check_updates");
    if (check_updates.is_boolean() && check_updates.get<bool>()) {
        update_check = check_updates_at_start(window, update);
    }

    const int status = ending.run_loop();
    remote.stop();
    window.hide();
    manager->stop();
    program_log().info("exit");
    return status;
}

}  // namespace

void restyle(const Manager& manager, ui::MainWindow* window) {
    const std::string language = setting_text(manager, "language");
    i18n::set_lang(language);
    QApplication::setLayoutDirection(language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    qApp->setStyleSheet(QString::fromStdString(theme::stylesheet(setting_text(manager, "theme"))));
    if (window != nullptr) {
        window->setLayoutDirection(QApplication::layoutDirection());
        window->retranslate();
    }
}

void on_message(ui::MainWindow& window, const nlohmann::json& message) {
    const auto request = read_request(message);
    if (!request) {
        return;
    }
    window.show_front();
    switch (request->kind) {
        case InstanceRequest::Kind::show:
            break;
        case InstanceRequest::Kind::add:
            window.add_url(QString::fromStdString(request->url), request->headers,
                           QString::fromStdString(request->filename));
            break;
        case InstanceRequest::Kind::video:
            window.add_video(QString::fromStdString(request->url));
            break;
    }
}

int main(const std::vector<std::string>& args) {
    install_terminate_hook();
    try {
        return run(args);
    } catch (...) {
        log_uncaught(std::current_exception());
        return 1;
    }
}

}  // namespace orvex::app
