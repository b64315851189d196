// The program as a process on the desktops it meets: an X server without a tray (Xvfb), notices
// through a stand-in notification service on a private session bus, and a headless Wayland
// compositor (weston).
#include <xcb/xcb.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "core/manager/manager.hpp"
#include "eventually.hpp"
#include "fixture_server.hpp"
#include "qt_app.hpp"
#include "session_bus.hpp"
#include "temp_dir.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTitle = "Orvex Download Manager";

class DesktopTest : public ::testing::Test {
  protected:
    DesktopTest() {
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
    }
    // The program with a private data folder, home and runtime folder, and `extra` variables.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& extra,
                                        std::vector<std::string> args = {}) const {
        args.insert(args.begin(), ORVEX_GUI_PROGRAM);
        ChildOptions options;
        options.env =
            std::vector<std::string>{"ORVEXDM_DATA=" + data().string(), "HOME=" + home().string(),
                                     "XDG_RUNTIME_DIR=" + runtime().string(), "PATH=/usr/bin:/bin"};
        options.env->insert(options.env->end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(std::move(args), std::move(options));
    }
    fs::path runtime() const { return dir / "run"; }
    fs::path data() const { return dir / "data"; }
    fs::path home() const { return dir / "home"; }
    std::string log_text() const { return read_text((data() / "logs" / "orvexdm.log").string()); }
    bool logged(const std::string& record) const {
        return fs::exists(data() / "logs" / "orvexdm.log") &&
               log_text().find(record) != std::string::npos;
    }
    void expect_clean_end(ChildProcess& program) const {
        EXPECT_EQ(exit_code(program.wait_for(30s)), 0);
        EXPECT_TRUE(log_text().ends_with(" INFO orvexdm: exit\n")) << log_text();
    }

    TempDir dir;
};

// --- X11 without a tray ---

// Asks the program's main window (its mapped window of its WM_CLASS) to close, as a window
// manager's close button does (WM_DELETE_WINDOW). False when there is none.
bool close_main_window(const std::string& display) {
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    const auto atom = [x](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    bool sent = false;
    if (xcb_connection_has_error(x) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
        const xcb_window_t* children = tree != nullptr ? xcb_query_tree_children(tree) : nullptr;
        const int count = tree != nullptr ? xcb_query_tree_children_length(tree) : 0;
        for (int i = 0; i < count && !sent; ++i) {
            xcb_get_property_reply_t* wm_class = xcb_get_property_reply(
                x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                nullptr);
            const std::string text =
                wm_class != nullptr
                    ? std::string(static_cast<const char*>(xcb_get_property_value(wm_class)),
                                  xcb_get_property_value_length(wm_class))
                    : std::string();
            std::free(wm_class);
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                x, xcb_get_window_attributes(x, children[i]), nullptr);
            const bool mapped =
                attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!mapped || !text.starts_with(std::string("OrvexDownloadManager") + '\0')) {
                continue;
            }
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = atom("WM_PROTOCOLS");
            event.data.data32[0] = atom("WM_DELETE_WINDOW");
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(x, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(x);
            sent = true;
        }
        std::free(tree);
    }
    xcb_disconnect(x);
    return sent;
}

TEST_F(DesktopTest, OnAnXServerWithoutATrayTrayStartShowsTheWindowAndClosingItQuits) {
    // Xvfb has no tray, as GNOME. -displayfd finds a free display and names it.
    HelperServer xvfb(
        {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    const std::string display = ":" + xvfb.first_line();
    const auto program = start({"DISPLAY=" + display}, {"--tray"});
    ASSERT_TRUE(eventually([&] { return logged("INFO orvexdm: window shown on xcb"); }, 30s))
        << (fs::exists(data() / "logs" / "orvexdm.log") ? log_text() : "no log");
    ASSERT_TRUE(fs::exists(runtime() / "BelmaroDM-IPC"));
    ASSERT_TRUE(close_main_window(display));
    // Under load the first close, sent as soon as the window is exposed, is at times not acted
    // on; as a user would, the test closes again after a while.
    for (int again = 0; again < 3 && !program->wait_for(5s); ++again) {
        EXPECT_TRUE(close_main_window(display));
    }
    expect_clean_end(*program);
}

// --- Notices through the desktop's notification service ---

class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Shown {
        QString app_name, summary, body;
        QStringList actions;
        QVariantMap hints;
        uint id;
    };
    QStringList capabilities;
    std::vector<Shown> shown;

  public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app_name, uint /*replaces_id*/, const QString& /*app_icon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int /*expire_timeout*/) {
        const uint id = static_cast<uint>(shown.size()) + 1;
        shown.push_back({app_name, summary, body, actions, hints, id});
        return id;
    }
    void CloseNotification(uint /*id*/) {}
};

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown;

  public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& /*startup_id*/) { shown << uris; }
};

struct NoticeCase {
    std::string language;
    bool actions;  // whether the service shows actions
    QString done_title, fail_title, link_sentence, open, show_in_folder;
};

TEST_F(DesktopTest, WithoutATrayNoticesGoToTheNotificationService) {
    qt_app();
    SessionBus bus;
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                            QStringLiteral("notification-server"));
    ASSERT_TRUE(service.isConnected());
    FakeNotifications notifications;
    FakeFileManager file_manager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                       &notifications, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                       &file_manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    FixtureServer server;
    server.add_file("/report.pdf", 20000, 7);
    const NoticeCase cases[] = {
        {"en", true, QStringLiteral("Download complete"), QStringLiteral("Download failed"),
         QStringLiteral("The link expired, is forbidden or needs login. Refresh the link."),
         QStringLiteral("Open"), QStringLiteral("Show in folder")},
        {"fr", false, QStringLiteral("Téléchargement terminé"),
         QStringLiteral("Échec du téléchargement"),
         QStringLiteral("Le lien a expiré, est interdit ou demande une connexion. Actualisez le "
                        "lien."),
         QStringLiteral("Ouvrir"), QStringLiteral("Afficher dans le dossier")},
        {"ar", true, QStringLiteral("اكتمل التحميل"), QStringLiteral("فشل التحميل"),
         QStringLiteral("الرابط انتهت صلاحيته أو ممنوع أو محتاج تسجيل دخول. حدّث الرابط."),
         QStringLiteral("فتح"), QStringLiteral("إظهار في المجلد")},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.language);
        fs::remove_all(data());
        notifications.shown.clear();
        notifications.capabilities =
            c.actions ? QStringList{QStringLiteral("actions"), QStringLiteral("body")}
                      : QStringList{QStringLiteral("body")};
        file_manager.shown.clear();
        const fs::path downloads = dir / ("downloads-" + c.language);
        fs::create_directories(data());
        {
            // Two downloads waiting in the list: one that completes, one whose link is gone.
            ManagerOptions options;
            options.seal_key_path = dir / "cookie.key";
            Manager manager(data() / "orvexdm.db", options);
            manager.set_setting("language", c.language);
            manager.set_setting("check_updates", false);
            manager.set_setting("default_dir", downloads.string());
            manager.set_setting("use_category_dirs", false);
            AddOptions add;
            add.connections = 1;
            // Due once the window listens: the engine starts before the window is made.
            add.scheduled_at = static_cast<double>(std::time(nullptr) + 4);
            add.filename = "report.pdf";
            manager.add(server.url("/report.pdf"), add);
            add.filename = "gone.bin";
            manager.add(server.url("/gone.bin"), add);
        }
        const auto program = start(
            {"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}, {"--tray"});
        ASSERT_TRUE(pump_until([&] { return notifications.shown.size() == 2; }, 30s))
            << notifications.shown.size() << " notices; " << log_text();
        const auto done = std::find_if(
            notifications.shown.begin(), notifications.shown.end(),
            [&](const FakeNotifications::Shown& s) { return s.summary == c.done_title; });
        const auto failed = std::find_if(
            notifications.shown.begin(), notifications.shown.end(),
            [&](const FakeNotifications::Shown& s) { return s.summary == c.fail_title; });
        ASSERT_NE(done, notifications.shown.end());
        ASSERT_NE(failed, notifications.shown.end());
        EXPECT_EQ(done->app_name, QString::fromStdString(kTitle));
        EXPECT_EQ(done->body.toStdString(), "report.pdf");
        EXPECT_EQ(done->hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("com.belmaro.orvexdm"));
        EXPECT_EQ(failed->body.toStdString(), "gone.bin\n" + c.link_sentence.toStdString());
        EXPECT_TRUE(failed->actions.isEmpty());
        if (!c.actions) {
            EXPECT_TRUE(done->actions.isEmpty());
        } else {
            EXPECT_EQ(done->actions, (QStringList{QStringLiteral("open"), c.open,
                                                  QStringLiteral("show"), c.show_in_folder}));
            // The user presses "Show in folder": the file manager shows the file.
            QDBusMessage pressed = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
            pressed << done->id << QStringLiteral("show");
            ASSERT_TRUE(service.send(pressed));
            ASSERT_TRUE(pump_until([&] { return !file_manager.shown.isEmpty(); }));
            EXPECT_EQ(
                file_manager.shown.join(QLatin1Char(' ')).toStdString(),
                QUrl::fromLocalFile(QString::fromStdString((downloads / "report.pdf").string()))
                    .toString(QUrl::FullyEncoded)
                    .toStdString());
        }
        program->signal(SIGTERM);
        expect_clean_end(*program);
    }
}

// --- Wayland ---

TEST_F(DesktopTest, RunsAsANativeWaylandClientAndEndsCleanly) {
    // A compositor without a screen. Without weston this fails: setup.sh installs it.
    const fs::path weston_runtime = dir / "weston";
    fs::create_directories(weston_runtime);
    fs::permissions(weston_runtime, fs::perms::owner_all);
    ChildOptions options;
    options.env = std::vector<std::string>{"XDG_RUNTIME_DIR=" + weston_runtime.string(),
                                           "PATH=/usr/bin:/bin"};
    options.out = Stream::file((dir / "weston.log").string());
    options.err = Stream::file((dir / "weston.err").string());
    options.stop_signal = SIGTERM;
    ChildProcess weston(
        {"weston", "--backend=headless-backend.so", "--socket=orvex-test", "--idle-time=0"},
        std::move(options));
    ASSERT_TRUE(eventually([&] { return fs::exists(weston_runtime / "orvex-test"); }))
        << read_text((dir / "weston.err").string());

    const std::string socket = "WAYLAND_DISPLAY=" + (weston_runtime / "orvex-test").string();
    // Asked for by name, and chosen by the program beside a stale DISPLAY (an X server gone).
    for (const char* choice : {"QT_QPA_PLATFORM=wayland", "DISPLAY=:4711"}) {
        SCOPED_TRACE(choice);
        fs::remove_all(data());
        const auto program = start({socket, choice});
        ASSERT_TRUE(
            eventually([&] { return logged("INFO orvexdm: window shown on wayland"); }, 30s))
            << (fs::exists(data() / "logs" / "orvexdm.log") ? log_text() : "no log");
        EXPECT_TRUE(fs::exists(runtime() / "BelmaroDM-IPC"));
        program->signal(SIGTERM);
        expect_clean_end(*program);
    }
}

}  // namespace
}  // namespace orvex::test

#include "desktop_session_test.moc"
