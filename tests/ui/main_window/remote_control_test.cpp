// The window's remote control, switched on the Settings dialog's "Remote control" page in a real
// window and called over loopback as a front-end calls it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "core/rpc/rpc_secret.hpp"
#include "fixture_server.hpp"
#include "qt_app.hpp"
#include "sockets.hpp"
#include "ui/dialogs/remote_control_page.hpp"
#include "ui/dialogs/settings_dialog.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/main_window/notices.hpp"
#include "ui/main_window/remote_control.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

using nlohmann::json;

// One JSON-RPC call over HTTP to 127.0.0.1:port; none when the connection is refused.
std::optional<json> call(int port, const json& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const std::string body = request.dump();
    const std::string message =
        "POST /jsonrpc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto end_of_head = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.1 200") || end_of_head == std::string::npos) {
        ADD_FAILURE() << answer;
        return json();
    }
    return json::parse(answer.substr(end_of_head + 4));
}

json rpc(const std::string& method, json params) {
    return {{"jsonrpc", "2.0"}, {"id", "t"}, {"method", method}, {"params", std::move(params)}};
}

class RemoteControlTest : public ::testing::Test {
  protected:
    // Opens Settings from the window's action and sets the remote-control page as the user
    // does; `on_page` acts on the page before OK.
    void set_page(bool on, int port,
                  const std::function<void(const ui::RemoteControlPage&)>& on_page = {}) {
        QTimer::singleShot(0, &f.window(), [=] {
            auto* dialog = qobject_cast<ui::SettingsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ui::RemoteControlPage* page = dialog->controls().remote;
            const QTabWidget* tabs = dialog->controls().tabs;
            EXPECT_EQ(tabs->tabText(tabs->indexOf(page)), QStringLiteral("Remote control"));
            page->controls().enabled->setChecked(on);
            page->controls().port->setValue(port);
            if (on_page) {
                on_page(*page);
            }
            dialog->controls().buttons->button(QDialogButtonBox::Ok)->click();
        });
        f.window().findChild<QAction*>(QStringLiteral("settings"))->trigger();
    }

    std::string stored_secret() {
        std::ifstream file(f.manager().data_folder() / rpc::kSecretFile);
        std::string secret;
        std::getline(file, secret);
        return secret;
    }

    QApplication& app = qt_app();  // before the first widget
    WindowFixture f;
    ui::RemoteControl remote{f.window(), f.manager(), "9.8.7"};
};

TEST_F(RemoteControlTest, TurnedOnInSettingsItServesTheWindowsListAndTurnedOffItCloses) {
    FixtureServer server;
    server.add_file("/remote.bin", 64 * 1024, 5);
    remote.apply();
    EXPECT_EQ(remote.port(), std::nullopt);  // off by default

    const int port = closed_port();
    QString shown_secret;
    set_page(true, port, [&](const ui::RemoteControlPage& page) {
        EXPECT_FALSE(page.controls().listen_all->isChecked());
        shown_secret = page.controls().secret->text();
        page.controls().copy->click();
    });
    ASSERT_EQ(remote.port(), port);
    const std::string secret = stored_secret();
    EXPECT_EQ(shown_secret.toStdString(), secret);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), secret);
    EXPECT_EQ(f.manager().setting("rpc_enabled"), json(true));
    EXPECT_EQ(f.manager().setting("rpc_port"), json(port));

    const auto version = call(port, rpc("aria2.getVersion", {"token:" + secret}));
    ASSERT_TRUE(version);
    EXPECT_EQ((*version)["result"]["version"], "9.8.7");
    const auto refused = call(port, rpc("aria2.getVersion", {"token:wrong"}));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"]["message"], "Unauthorized");

    const auto added =
        call(port, rpc("aria2.addUri", {"token:" + secret, {server.url("/remote.bin")}}));
    ASSERT_TRUE(added);
    ASSERT_TRUE((*added)["result"].is_string()) << added->dump();
    // In the window's own model, as a download added in the window would be.
    const auto* model = f.window().findChild<ui::Model*>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(pump_until([&] {
        f.window().refresh(true);
        const std::vector<Item>& rows = model->rows();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const Item& item) { return item.url == server.url("/remote.bin"); });
    }));

    set_page(false, port);
    EXPECT_EQ(remote.port(), std::nullopt);
    EXPECT_EQ(call(port, rpc("aria2.getVersion", {"token:" + secret})), std::nullopt);
}

TEST_F(RemoteControlTest, RegenerateAndOkServeTheNewSecretAlone) {
    const int port = closed_port();
    set_page(true, port);
    const std::string old_secret = stored_secret();
    ASSERT_FALSE(old_secret.empty());

    // Regenerate, then Cancel: nothing changes.
    QTimer::singleShot(0, &f.window(), [] {
        auto* dialog = qobject_cast<ui::SettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->controls().remote->controls().regenerate->click();
        dialog->reject();
    });
    f.window().findChild<QAction*>(QStringLiteral("settings"))->trigger();
    EXPECT_EQ(stored_secret(), old_secret);

    QString regenerated;
    set_page(true, port, [&](const ui::RemoteControlPage& page) {
        page.controls().regenerate->click();
        regenerated = page.controls().secret->text();
    });
    const std::string new_secret = stored_secret();
    EXPECT_EQ(new_secret, regenerated.toStdString());
    EXPECT_NE(new_secret, old_secret);
    EXPECT_THAT(new_secret, ::testing::MatchesRegex("[0-9a-f]{48}"));
    const auto fresh = call(port, rpc("aria2.getGlobalStat", {"token:" + new_secret}));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE((*fresh).contains("result")) << fresh->dump();
    const auto stale = call(port, rpc("aria2.getGlobalStat", {"token:" + old_secret}));
    ASSERT_TRUE(stale);
    EXPECT_EQ((*stale)["error"]["message"], "Unauthorized");
}

TEST_F(RemoteControlTest, APortTakenOnLoopbackIsToldAndNothingListens) {
    const SilentListener other;  // another program on 127.0.0.1 of this port
    const int port = other.port();
    QStringList titles;
    QStringList texts;
    QObject::connect(&f.window().notices(), &ui::Notices::shown, &f.window(),
                     [&](const QString& title, const QString& text) {
                         titles << title;
                         texts << text;
                     });
    set_page(true, port);
    EXPECT_EQ(remote.port(), std::nullopt);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(titles[0], QStringLiteral("Remote control"));
    EXPECT_EQ(texts[0], QStringLiteral("Remote control is off: port %1 is taken by another "
                                       "program. Choose another port in Settings.")
                            .arg(port));

    // Another port, and it serves.
    const int free_port = closed_port();
    set_page(true, free_port);
    EXPECT_EQ(remote.port(), free_port);
}

}  // namespace
}  // namespace orvex::test
