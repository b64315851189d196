/*
 * Turns paths into file URLs and hands them to the desktop, either through QDesktopServices or, to
 * select a file, through the freedesktop FileManager1 D-Bus service. open_folder and open_file
 * make the path absolute or check that it exists, then route it to open_url or show_item.
 * show_item falls back to open_url on the file's folder when there is no session bus or the
 * ShowItems call answers with an error.
 */
#include "app/platform/file_manager.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include "app/platform/platform_error.hpp"
#include "core/log/log.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

namespace {

const Logger kLog("orvexdm.win");

QUrl file_url(const fs::path& path) {
    // QFile::decodeName reads the native path bytes with the encoding Qt uses for file names, so a
    // name with non-ASCII bytes maps back to the same file.
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.native())));
}

void open_url(const fs::path& path) {
    if (!QDesktopServices::openUrl(file_url(path))) {
        throw PlatformError("shell", "no application could open " + path.string());
    }
}

// The file manager answers after it has shown the window (or not at all, for up to D-Bus's
// 25 s), so the answer is taken on the event loop and the caller never waits for it.
void show_item(const fs::path& file) {
    const fs::path folder = file.parent_path();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open_url(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, left empty here; FullyEncoded
    // percent-escapes blanks, "#" and "?" in the name so the service reads the whole path.
    call << QStringList{file_url(file).toString(QUrl::FullyEncoded)} << QString();
    // Parented to the application object so the watcher outlives this function; the handler's
    // deleteLater frees it once an answer comes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (!finished->isError()) {
                             return;
                         }
                         // The handler runs from the event loop, so a thrown PlatformError would
                         // leave Qt's signal dispatch; it is logged instead.
                         try {
                             open_url(folder);
                         } catch (const PlatformError& e) {
                             kLog.warning(e.what());
                         }
                     });
}

}  // namespace

void open_folder(const fs::path& path, bool select) {
    const fs::path absolute = fs::absolute(path).lexically_normal();
    std::error_code error;
    // With the error_code overload a missing path gives a not-found status instead of throwing,
    // and exists(status) is then false.
    const fs::file_status status = fs::status(absolute, error);
    if (select && fs::exists(status) && !fs::is_directory(status)) {
        show_item(absolute);
        return;
    }
    // Example: "/d/x.zip" with select but no such file gives folder "/d", which is opened if it is
    // a directory; a directory path is opened itself, even with select.
    const fs::path folder = fs::is_directory(status) ? absolute : absolute.parent_path();
    if (fs::is_directory(folder, error)) {
        open_url(folder);
    }
}

bool open_file(const fs::path& path) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as missing, so false is returned
    // instead of throwing.
    if (!fs::exists(path, error)) {
        return false;
    }
    // Made absolute so the file URL does not depend on the working directory.
    open_url(fs::absolute(path));
    return true;
}

}  // namespace orvex::platform
