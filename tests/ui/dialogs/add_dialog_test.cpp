// The Add-download dialog against a real manager and the fixture server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "core/db/database.hpp"
#include "core/db/statement.hpp"
#include "core/log/log_capture.hpp"
#include "core/manager/credentials.hpp"
#include "core/paths/paths.hpp"
#include "core/utils/format.hpp"
#include "dialog_env.hpp"
#include "fixture_server.hpp"
#include "sockets.hpp"
#include "ui/dialogs/add_dialog.hpp"
#include "ui/dialogs/finish_boxes.hpp"
#include "ui/dialogs/folder_row.hpp"
#include "ui/dialogs/limit_fields.hpp"

namespace orvex::ui {
namespace {

using test::Fault;
using test::FileOptions;
using test::pump_until;

const std::string kSha = std::string(64, 'a');

// A size as the info line shows it: kept in reading order by a left-to-right mark.
QString size_text(double bytes) {
    return QChar(0x200E) + QString::fromStdString(fmt_size(bytes));
}

class AddDialogTest : public testing::ManagerFixture {
  protected:
    AddDialogTest() {
        server.add_file("/a.iso", 700'000, 1);
        server.add_file("/b.iso", 4'000'000, 2);
        QApplication::clipboard()->clear();
    }
    std::unique_ptr<AddDialog> open(const QString& url = {}, const QString& filename = {},
                                    std::map<std::string, std::string> headers = {}) {
        auto dialog =
            std::make_unique<AddDialog>(*manager, nullptr, url, headers, filename, boxes.prompts());
        if (dialog->checking()) {
            EXPECT_TRUE(pump_until([&] { return !dialog->checking(); }));
        }
        return dialog;
    }
    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }
    static void set_links(AddDialog& d, const QStringList& links) {
        d.controls().urls->setPlainText(links.join(QLatin1Char('\n')));
    }
    static void check_now(AddDialog& d) {
        d.check();
        ASSERT_TRUE(pump_until([&] { return !d.checking(); }));
    }

    test::FixtureServer server;
};

TEST_F(AddDialogTest, EveryLinkOfTheClipboardIsTakenOnePerLine) {
    manager->start();
    const QString a = url("/a.iso");
    const QString b = url("/b.iso");
    const struct {
        QString clipboard;
        QString box;
        bool probed;  // a single link is checked at once
    } cases[] = {
        {a + QStringLiteral("\nsome other text\n"), a, true},
        {QStringLiteral("  ") + a + QStringLiteral("  "), a, true},
        {QStringLiteral("see this:\n(") + a + QStringLiteral(")."), a, true},
        {QStringLiteral("first ") + a + QStringLiteral(", then <") + b + QStringLiteral(">\n") + a,
         a + u'\n' + b, false},
        {QStringLiteral("ftp://example.com/x and http:// nothing"), QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard.toStdString());
        server.clear_log();
        QApplication::clipboard()->setText(c.clipboard);
        auto d = open();
        EXPECT_EQ(d->controls().urls->toPlainText(), c.box);
        EXPECT_EQ(server.requests_for("/a.iso").size(), c.probed ? 1u : 0u);
        EXPECT_EQ(d->info().has_value(), c.probed);
        if (!c.probed) {
            EXPECT_EQ(d->controls().info->text(), QString());
        }
    }
}

TEST_F(AddDialogTest, CheckShowsTheProbesOutcome) {
    manager->start();
    FileOptions no_ranges;
    no_ranges.ranges = false;
    server.add_file("/single.bin", 2048, 3, no_ranges);
    server.add_faults("/gone.iso", {Fault::status_code(404)});
    server.add_faults("/login.iso", {Fault::status_code(401)});
    server.add_faults("/broken.iso", {Fault::status_code(500)});
    server.add_faults("/nosize.bin", {Fault::no_length()});
    server.add_file("/nosize.bin", 5000, 4, no_ranges);
    const QString expired = QString::fromStdString(i18n::tr("err_link"));
    const QString network = QString::fromStdString(i18n::tr("err_network"));
    const struct {
        const char* path;
        QString info;
    } cases[] = {
        {"/a.iso",
         QStringLiteral("Size: %1  |  Resume & splitting: supported").arg(size_text(700'000))},
        {"/single.bin",
         QStringLiteral("Size: %1  |  Resume & splitting: not supported (single connection, "
                        "no resume)")
             .arg(size_text(2048))},
        {"/nosize.bin",
         QStringLiteral("Size: unknown  |  Resume & splitting: not supported (single connection, "
                        "no resume)")},
        {"/gone.iso", expired},
        {"/login.iso", expired},
        {"/broken.iso", network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto d = open(url(c.path));
        EXPECT_EQ(d->controls().info->text(), c.info);
        EXPECT_EQ(d->controls().info->objectName(), QStringLiteral("hint"));
        EXPECT_TRUE(d->controls().check->isEnabled());
    }
}

TEST_F(AddDialogTest, OnlyOneValidLinkIsChecked) {
    const struct {
        QStringList links;
        QString info;
    } cases[] = {
        {{}, QString()},
        {{url("/a.iso"), url("/b.iso")},
         QStringLiteral("Invalid link (must start with http or https)")},
        {{QStringLiteral("ftp://example.com/a")},
         QStringLiteral("Invalid link (must start with http or https)")},
    };
    for (const auto& c : cases) {
        auto d = open();
        server.clear_log();
        set_links(*d, c.links);
        d->check();
        EXPECT_FALSE(d->checking());
        EXPECT_EQ(d->controls().info->text(), c.info);
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(AddDialogTest, TheSpaceWarningComesFromTheNearestExistingFolder) {
    manager->start();
    const std::int64_t free_here =
        static_cast<std::int64_t>(std::filesystem::space(sandbox.root()).available);
    server.add_file("/huge.bin", free_here * 2 + 1'000'000'000, 5);
    const QString warning = QString::fromStdString(i18n::tr("not_enough_space"));
    const QString missing =
        QString::fromStdString((sandbox.root() / "no" / "such" / "folder").string());
    const struct {
        const char* path;
        bool warned;
    } cases[] = {{"/huge.bin", true}, {"/a.iso", false}};
    for (const auto& c : cases) {
        auto d = open();
        d->controls().save_to->edit()->setText(missing);
        set_links(*d, {url(c.path)});
        check_now(*d);
        EXPECT_EQ(d->controls().info->text().contains(warning), c.warned) << c.path;
    }
}

// The free space is asked with the probe, off the GUI thread; a check that a newer one replaced
// has its outcome dropped, space warning and all.
TEST_F(AddDialogTest, AReplacedChecksOutcomeIsDropped) {
    manager->start();
    test::SilentListener held;
    auto d = open();
    set_links(*d, {QString::fromStdString(held.url("/huge.bin"))});
    d->check();
    ASSERT_TRUE(held.wait_for_connection(std::chrono::seconds(20)));
    set_links(*d, {url("/a.iso")});
    check_now(*d);
    const QString a_info =
        QStringLiteral("Size: %1  |  Resume & splitting: supported").arg(size_text(700'000));
    EXPECT_EQ(d->controls().info->text(), a_info);

    // The first check's answer comes only now: a file larger than any disk.
    ASSERT_TRUE(held.answer_one(
        "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\nAccept-Ranges: bytes\r\n"
        "Content-Disposition: attachment; filename=\"huge.bin\"\r\nConnection: close\r\n\r\n"));
    test::pump_for(std::chrono::milliseconds(500));
    EXPECT_EQ(d->controls().info->text(), a_info);
    ASSERT_TRUE(d->info());
    EXPECT_EQ(d->info()->url, server.url("/a.iso"));
    EXPECT_EQ(d->controls().file_name->text(), QStringLiteral("a.iso"));
}

TEST_F(AddDialogTest, OneLinkTakesTheCheckedNameAndSize) {
    manager->start();
    auto d = open(url("/a.iso"));
    EXPECT_EQ(d->controls().file_name->text(), QStringLiteral("a.iso"));
    d->controls().buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const auto list = items();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filename, "a.iso");
    EXPECT_EQ(list[0].size, 700'000);
    EXPECT_EQ(list[0].dest_dir, downloads().string());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AddDialogTest, ABrowserFileNameAndItsHeadersAreKept) {
    manager->start();
    auto d = open(url("/a.iso"), QStringLiteral("from-browser.iso"), {{"Referer", "https://x/"}});
    EXPECT_EQ(d->controls().file_name->text(), QStringLiteral("from-browser.iso"));
    EXPECT_EQ(server.requests_for("/a.iso").at(0).header("Referer"), "https://x/");
    d->accept_add();
    const auto list = items();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filename, "from-browser.iso");
    EXPECT_EQ(list[0].extra["headers"]["Referer"], "https://x/");
}

TEST_F(AddDialogTest, TheSignInSectionSignsTheCheckInAndGoesWithTheDownload) {
    manager->start();
    server.add_file("/private.iso", 5000, 6);
    server.require_sign_in(
        "/private.iso",
        test::SignInRule{
            .scheme = test::SignInRule::Scheme::digest, .user = "ann", .password = "pw"});
    auto d = open(url("/private.iso"));
    EXPECT_EQ(d->controls().info->text(),
              QString::fromStdString(i18n::error_text("link:HTTP 401")));
    EXPECT_EQ(d->controls().password->echoMode(), QLineEdit::Password);

    d->controls().user->setText(QStringLiteral(" ann "));
    d->controls().password->setText(QStringLiteral("pw"));
    check_now(*d);
    ASSERT_TRUE(d->info()) << d->controls().info->text().toStdString();
    EXPECT_EQ(d->info()->size, 5000);
    d->accept_add();
    const auto list = items();
    ASSERT_EQ(list.size(), 1u);
    const SignIn stored = download_sign_in(list[0].extra.get(), {});
    EXPECT_EQ(stored.user, "ann");
    EXPECT_EQ(stored.password, "pw");
}

TEST_F(AddDialogTest, AnEmptySignInSectionStoresNoCredentials) {
    auto d = open();
    set_links(*d, {url("/a.iso")});
    d->controls().password->setText(QStringLiteral("without a user"));
    d->accept_add();
    const auto list = items();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].extra->contains(kCredentialsKey));
}

TEST_F(AddDialogTest, SeveralLinksAreEachNamedFromTheirOwnLink) {
    auto d = open(url("/a.iso"));
    d->controls().file_name->setText(QStringLiteral("ignored.bin"));
    set_links(*d, {url("/first.zip"), QString(), QStringLiteral("  ") + url("/second.pdf")});
    d->accept_add();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const auto list = items();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].filename, "first.zip");
    EXPECT_EQ(list[1].filename, "second.pdf");
    EXPECT_FALSE(list[0].size.has_value());
}

TEST_F(AddDialogTest, TheEndChoicesGoWithEveryLinkAndOnlyWhenTicked) {
    auto d = open(url("/a.iso"));
    EXPECT_FALSE(d->controls().finish->open_when_done()->isChecked());
    EXPECT_FALSE(d->controls().finish->checksum_lookup()->isChecked());
    d->accept_add();
    ASSERT_EQ(items().size(), 1u);
    EXPECT_FALSE(items()[0].extra->contains("open_when_done"));
    EXPECT_FALSE(items()[0].extra->contains("checksum_lookup"));

    auto several = open();
    set_links(*several, {url("/first.zip"), url("/second.pdf")});
    several->controls().finish->open_when_done()->setChecked(true);
    several->controls().finish->checksum_lookup()->setChecked(true);
    several->accept_add();
    const auto list = items();
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(list[i].extra["open_when_done"], true) << list[i].filename;
        EXPECT_EQ(list[i].extra["checksum_lookup"], true) << list[i].filename;
    }
}

TEST_F(AddDialogTest, TheSpeedLimitBesideTheConnectionsGoesWithEveryLink) {
    auto d = open();
    const auto& w = d->controls();
    QSpinBox* limit = w.limits->speed_limit();
    EXPECT_EQ(limit->value(), 0);  // none unless asked for
    EXPECT_FALSE(limit->accessibleName().isEmpty());
    EXPECT_FALSE(w.connections->accessibleName().isEmpty());
    set_links(*d, {url("/limited.zip"), url("/free.zip")});
    w.connections->setValue(5);
    limit->setValue(300);
    d->accept_add();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    for (const Item& added : items()) {
        EXPECT_EQ(added.connections, 5) << added.url;
        EXPECT_EQ(speed_limit_of(added), 300 * 1024) << added.url;
    }

    // 0 stores no key at all.
    auto again = open();
    set_links(*again, {url("/plain.zip")});
    again->accept_add();
    EXPECT_FALSE(items().back().extra->contains("speed_limit"));
}

TEST_F(AddDialogTest, StartModes) {
    const struct {
        const char* mode;
        Status status;
        bool scheduled;
    } cases[] = {
        {"start_now", Status::queued, false},
        {"only_queue", Status::paused, false},
        {"schedule_at", Status::queued, true},
    };
    // The engine is not started: nothing moves the items on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto d = open();
        set_links(*d, {url("/a.iso") + QStringLiteral("?n=%1").arg(n++)});
        const auto& w = d->controls();
        QRadioButton* mode = std::string_view(c.mode) == "start_now"    ? w.start_now
                             : std::string_view(c.mode) == "only_queue" ? w.only_queue
                                                                        : w.schedule_at;
        mode->setChecked(true);
        const QDateTime at = QDateTime::currentDateTime().addDays(2);
        w.schedule_time->setDateTime(at);
        d->accept_add();
        const Item added = items().back();
        EXPECT_EQ(added.status, c.status);
        if (c.scheduled) {
            ASSERT_TRUE(added.scheduled_at);
            EXPECT_EQ(*added.scheduled_at, static_cast<double>(at.toSecsSinceEpoch()));
        } else {
            EXPECT_FALSE(added.scheduled_at);
        }
    }
}

// In the right-to-left dialog of a right-to-left program the date and time read year first, as
// the format says (a right-to-left editor would show "05:09 17-12-2026").
TEST_F(AddDialogTest, TheStartTimeReadsLeftToRightInARightToLeftDialog) {
    QApplication::setLayoutDirection(Qt::RightToLeft);  // as the program runs in Arabic
    auto d = open();
    d->setLayoutDirection(Qt::RightToLeft);
    d->show();
    d->controls().schedule_at->setChecked(true);
    QDateTimeEdit* editor = d->controls().schedule_time;
    editor->setDateTime(QDateTime(QDate(2026, 12, 17), QTime(9, 5)));
    QApplication::processEvents();
    EXPECT_EQ(editor->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(editor->text(), QStringLiteral("2026-12-17 09:05"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(AddDialogTest, ADuplicateIsAskedAboutAndYesKeepsTheTypedSha256) {
    manager->add(server.url("/a.iso"), {});
    for (bool yes : {false, true}) {
        boxes.shown.clear();
        boxes.answers = {yes};
        auto d = open();
        set_links(*d, {url("/a.iso")});
        d->controls().sha256->setText(QString::fromStdString("  " + std::string(64, 'A') + " "));
        d->accept_add();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "question");
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Duplicate download"));
        EXPECT_TRUE(boxes.shown[0].text.endsWith(QLatin1Char('\n') + url("/a.iso")));
        EXPECT_EQ(items().size(), yes ? 2u : 1u);
    }
    EXPECT_EQ(items().back().sha256, kSha);
}

TEST_F(AddDialogTest, AnInvalidLinkAtOkKeepsTheDialogOpen) {
    auto d = open();
    set_links(*d, {url("/a.iso"), QStringLiteral("www.example.com/b")});
    d->accept_add();
    EXPECT_NE(d->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Invalid link (must start with http or https)"));
    EXPECT_TRUE(items().empty());
}

// A digest that can never match is refused before anything is added.
TEST_F(AddDialogTest, TheSha256FieldTakesEmptyTextOrSixtyFourHexDigits) {
    const struct {
        std::string typed;
        bool accepted;
        std::string stored;
    } cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {std::string(64, 'F'), true, std::string(64, 'f')},
        {"0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef", true,
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
        {std::string(63, 'a'), false, ""},
        {std::string(65, 'a'), false, ""},
        {std::string(64, 'g'), false, ""},
        {kSha + "  ubuntu.iso", false, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.shown.clear();
        const std::size_t before = items().size();
        auto d = open();
        set_links(*d, {url("/a.iso") + QStringLiteral("?n=%1").arg(n++)});
        d->controls().sha256->setText(QString::fromStdString(c.typed));
        d->accept_add();
        EXPECT_EQ(d->result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            ASSERT_EQ(items().size(), before + 1);
            EXPECT_EQ(items().back().sha256, c.stored);
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            EXPECT_EQ(items().size(), before);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].kind, "warning");
            EXPECT_EQ(boxes.shown[0].text, QString::fromStdString(i18n::tr("bad_sha256")));
        }
    }
}

TEST_F(AddDialogTest, TheHomeSignIsExpandedAndARelativeFolderIsRefused) {
    const QString home = QString::fromStdString(home_dir().string());
    const struct {
        QString typed;
        std::optional<std::string> dest;  // absent: refused
    } cases[] = {
        {QStringLiteral("~/OrvexTest"), (home + QStringLiteral("/OrvexTest")).toStdString()},
        {QStringLiteral("Videos/new"), std::nullopt},
        {QString(), downloads().string()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        boxes.shown.clear();
        const std::size_t before = items().size();
        auto d = open();
        set_links(*d, {url("/a.iso") + QStringLiteral("?n=%1").arg(n++)});
        d->controls().save_to->edit()->setText(c.typed);
        d->accept_add();
        if (c.dest) {
            ASSERT_EQ(items().size(), before + 1);
            EXPECT_EQ(items().back().dest_dir, *c.dest);
        } else {
            EXPECT_EQ(items().size(), before);
            EXPECT_NE(d->result(), QDialog::Accepted);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_TRUE(
                boxes.shown[0].text.startsWith(QString::fromStdString(i18n::tr("bad_folder"))));
            EXPECT_TRUE(boxes.shown[0].text.endsWith(c.typed));
        }
    }
}

// A check result counts only for the link it was made for.
TEST_F(AddDialogTest, AnOldCheckResultIsNotAppliedToANewLink) {
    manager->start();
    const struct {
        const char* name;
        QString typed_name;  // empty: keep what the check filled in
        std::string expected;
    } cases[] = {
        {"filled", QString(), "b.iso"},
        {"typed", QStringLiteral("mine.iso"), "mine.iso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = items().size();
        auto d = open(url("/a.iso"));
        ASSERT_TRUE(d->info());
        EXPECT_EQ(d->controls().file_name->text(), QStringLiteral("a.iso"));
        if (!c.typed_name.isEmpty()) {
            d->controls().file_name->setText(c.typed_name);
        }
        const QString b = url("/b.iso") + QStringLiteral("?case=") + QString::fromUtf8(c.name);
        set_links(*d, {b});
        d->accept_add();
        const auto list = items();
        ASSERT_EQ(list.size(), before + 1);
        EXPECT_EQ(list.back().url, b.toStdString());
        EXPECT_EQ(list.back().filename, c.expected);
        EXPECT_FALSE(list.back().size.has_value());
    }
}

// A name a check filled in follows the next check of another link; a typed name stays.
TEST_F(AddDialogTest, ACheckOfAnotherLinkRenamesOnlyWhatAnEarlierCheckFilledIn) {
    manager->start();
    const struct {
        const char* name;
        QString typed_name;  // empty: keep what the first check filled in
        QString expected;
    } cases[] = {
        {"filled", QString(), QStringLiteral("b.iso")},
        {"typed", QStringLiteral("mine.iso"), QStringLiteral("mine.iso")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = items().size();
        auto d = open(url("/a.iso"));
        ASSERT_EQ(d->controls().file_name->text(), QStringLiteral("a.iso"));
        if (!c.typed_name.isEmpty()) {
            d->controls().file_name->setText(c.typed_name);
        }
        const QString b = url("/b.iso") + QStringLiteral("?case=") + QString::fromUtf8(c.name);
        set_links(*d, {b});
        check_now(*d);
        ASSERT_TRUE(d->info());
        EXPECT_EQ(d->info()->url, b.toStdString());
        EXPECT_EQ(d->controls().file_name->text(), c.expected);
        d->accept_add();
        const auto list = items();
        ASSERT_EQ(list.size(), before + 1);
        EXPECT_EQ(list.back().url, b.toStdString());
        EXPECT_EQ(list.back().filename, c.expected.toStdString());
        EXPECT_EQ(list.back().size, 4'000'000);
    }
}

// A failing add says why, keeps the dialog open, and a second OK does not add the earlier links
// again.
TEST_F(AddDialogTest, AFailedAddIsReportedAndOkAgainAddsOnlyTheRest) {
    LogCapture log;
    bool broken = false;
    manager->on([&](ListenerEvent event, const Item&) {
        if (event == ListenerEvent::added && !broken) {
            broken = true;
            Database db(db_path());
            std::lock_guard guard(db.lock());
            db.prepare("ALTER TABLE downloads RENAME TO downloads_away").run();
        }
    });
    auto d = open();
    set_links(*d, {url("/first.zip"), url("/second.zip")});
    d->accept_add();
    EXPECT_NE(d->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("An error occurred: ")));
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
        return r.level == LogLevel::error && r.message.find("adding a download failed") == 0;
    }));
    ASSERT_EQ(items().size(), 1u);

    {
        Database db(db_path());  // creates an empty "downloads" table again
        std::lock_guard guard(db.lock());
        db.prepare("DROP TABLE downloads").run();
        db.prepare("ALTER TABLE downloads_away RENAME TO downloads").run();
    }
    d->accept_add();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const auto list = items();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].filename, "first.zip");
    EXPECT_EQ(list[1].filename, "second.zip");
}

}  // namespace
}  // namespace orvex::ui
