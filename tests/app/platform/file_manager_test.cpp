// Showing and opening files against a fake file manager on a private session bus and a fake
// default-application handler for file URLs.
#include "app/platform/file_manager.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDesktopServices>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "qt_app.hpp"
#include "session_bus.hpp"
#include "temp_dir.hpp"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

// Answers ShowItems with an error for any file whose name holds "broken".
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown;  // the URIs of each ShowItems call, joined by spaces

  public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startup_id) {
        Q_UNUSED(startup_id);
        shown << uris.join(QLatin1Char(' '));
        if (uris.join(QString()).contains(QStringLiteral("broken"))) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
        }
    }
};

// Stands in for the desktop's default applications: records every file URL opened.
class FakeOpener : public QObject {
    Q_OBJECT

  public:
    QStringList opened;  // local paths

  public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

class Desktop : public ::testing::Environment {
  public:
    void SetUp() override {
        bus = std::make_unique<test::SessionBus>();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        test::qt_app();
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus->address()), QStringLiteral("fake-file-manager")));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                            &file_manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(kService));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        service->unregisterService(kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        service.reset();
        bus.reset();
    }

    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<QDBusConnection> service;
    FakeFileManager file_manager;
    FakeOpener opener;
};

Desktop* const kDesktop = static_cast<Desktop*>(::testing::AddGlobalTestEnvironment(new Desktop));

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString uri(const fs::path& path) {
    return QUrl::fromLocalFile(qpath(path)).toString(QUrl::FullyEncoded);
}

class FileManagerCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        kDesktop->file_manager.shown.clear();
        kDesktop->opener.opened.clear();
        fs::create_directories(folder_);
        test::write_text(file_.string(), "x");
        test::write_text(sentinel_.string(), "x");
    }

    static bool wait(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 10000);
    }

    // No ShowItems call was made before this point: calls from one connection arrive in order,
    // so the first call the service sees must be the sentinel's.
    void expect_no_call_so_far() {
        open_folder(sentinel_);
        ASSERT_TRUE(wait([] { return !kDesktop->file_manager.shown.isEmpty(); }));
        EXPECT_EQ(kDesktop->file_manager.shown, QStringList{uri(sentinel_)});
    }

    test::TempDir temp_;
    fs::path folder_ = temp_ / "Téléchargements finis";
    fs::path file_ = folder_ / "a b#1.iso";
    fs::path sentinel_ = temp_ / "sentinel.txt";
};

TEST_F(FileManagerCalls, AnExistingFileIsSelectedWithoutWaitingForTheFileManager) {
    open_folder(file_);
    // The service runs on this thread, so a call that waited for its answer would time out
    // and open the folder as well, which the end of this test rules out.
    EXPECT_TRUE(kDesktop->file_manager.shown.isEmpty());
    ASSERT_TRUE(wait([] { return !kDesktop->file_manager.shown.isEmpty(); }));
    EXPECT_EQ(kDesktop->file_manager.shown, QStringList{uri(file_)});

    // A failed call opens the folder instead; the successful one before it did not.
    const fs::path broken = folder_ / "broken.iso";
    test::write_text(broken.string(), "x");
    open_folder(broken);
    ASSERT_TRUE(wait([] { return !kDesktop->opener.opened.isEmpty(); }));
    EXPECT_EQ(kDesktop->opener.opened, QStringList{qpath(folder_)});
    EXPECT_EQ(kDesktop->file_manager.shown.size(), 2);
}

TEST_F(FileManagerCalls, WithoutAFileManagerOnTheBusTheFolderOpens) {
    ASSERT_TRUE(kDesktop->service->unregisterService(kService));
    open_folder(file_);
    const bool opened = wait([] { return !kDesktop->opener.opened.isEmpty(); });
    ASSERT_TRUE(kDesktop->service->registerService(kService));
    ASSERT_TRUE(opened);
    EXPECT_EQ(kDesktop->opener.opened, QStringList{qpath(folder_)});
}

TEST_F(FileManagerCalls, FoldersOpenDirectly) {
    struct Case {
        fs::path path;
        bool select;
        fs::path opened;  // empty: nothing
    };
    const Case cases[] = {
        {file_, false, folder_},                // a file, not selected
        {folder_ / "gone.iso", true, folder_},  // a missing file in a folder
        {folder_, true, folder_},               // a folder itself
        {folder_ / "sub" / ".." / "a b#1.iso", false, folder_},
        {temp_ / "no-such-folder" / "gone.iso", true, {}},  // nothing there at all
    };
    for (const Case& c : cases) {
        kDesktop->opener.opened.clear();
        open_folder(c.path, c.select);
        const QStringList expected =
            c.opened.empty() ? QStringList{} : QStringList{qpath(c.opened)};
        EXPECT_EQ(kDesktop->opener.opened, expected) << c.path;
    }
    expect_no_call_so_far();
}

TEST_F(FileManagerCalls, OpenFileUsesTheDefaultApplication) {
    EXPECT_TRUE(open_file(file_));
    EXPECT_TRUE(open_file(folder_));
    EXPECT_EQ(kDesktop->opener.opened, (QStringList{qpath(file_), qpath(folder_)}));

    kDesktop->opener.opened.clear();
    fs::rename(file_, temp_ / "moved.iso");
    EXPECT_FALSE(open_file(file_));
    EXPECT_TRUE(kDesktop->opener.opened.isEmpty());
    expect_no_call_so_far();
}

}  // namespace
}  // namespace orvex::platform

#include "file_manager_test.moc"
