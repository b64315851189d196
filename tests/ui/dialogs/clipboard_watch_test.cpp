// What the clipboard watch offers, and the platforms where it cannot work.
#include "ui/common/clipboard_watch.hpp"

#include <gtest/gtest.h>

#include "core/db/settings.hpp"
#include "dialog_env.hpp"

namespace orvex::ui {
namespace {

// Each platform name is judged on its own. The cases expect every Wayland name to be reported
// unreadable, whatever its letter case and with or without a suffix such as "-egl"; the other
// platforms are readable.
TEST(ClipboardWatch, WaylandCannotBeReadFromTheBackground) {
    const struct {
        const char* platform;
        bool readable;
    } cases[] = {
        {"xcb", true},          {"offscreen", true}, {"wayland", false},
        {"wayland-egl", false}, {"Wayland", false},  {"minimal", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clipboard_readable_in_background(QString::fromLatin1(c.platform)), c.readable)
            << c.platform;
    }
}

// Surrounding spaces and the newline are trimmed, while the link keeps its own letter case. The
// query and fragment do not hide the ".ISO" ending, ".tar.gz" is matched by its last part "gz",
// and a path merely named "zip", with no dot, is not matched. Other schemes, a link without a
// host, a link with other words around it, two links at once and empty text are all refused.
TEST(ClipboardWatch, OnlyOneLinkToAWatchedTypeIsOffered) {
    const QStringList types = {QStringLiteral("zip"), QStringLiteral("iso"), QStringLiteral("gz")};
    const struct {
        QString text;
        QString offered;  // empty: nothing offered
    } cases[] = {
        {QStringLiteral("https://example.org/files/tool.zip"),
         QStringLiteral("https://example.org/files/tool.zip")},
        {QStringLiteral("  HTTP://example.org/DEBIAN.ISO?mirror=2#top\n"),
         QStringLiteral("HTTP://example.org/DEBIAN.ISO?mirror=2#top")},
        {QStringLiteral("https://example.org/src/linux-6.1.tar.gz"),
         QStringLiteral("https://example.org/src/linux-6.1.tar.gz")},
        {QStringLiteral("https://example.org/page.html"), {}},
        {QStringLiteral("https://example.org/"), {}},
        {QStringLiteral("https://example.org/zip"), {}},
        {QStringLiteral("ftp://example.org/tool.zip"), {}},
        {QStringLiteral("https:///tool.zip"), {}},
        {QStringLiteral("see https://example.org/tool.zip"), {}},
        {QStringLiteral("https://example.org/a.zip\nhttps://example.org/b.zip"), {}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // An absent offer becomes an empty string so that it compares equal to the cases' empty
        // expectation.
        const std::optional<QString> offered = offered_link(c.text, types);
        EXPECT_EQ(offered.value_or(QString()), c.offered);
    }
}

TEST(ClipboardWatch, TypedExtensionsAreCleanedAndTheDefaultsCoverCommonDownloads) {
    // The text is split on commas, semicolons, spaces and tabs. Each piece loses its leading dots,
    // even two of them as in "..tar", and is lowercased. A repeat such as ".iso" after "iso" is
    // dropped, and the first order is kept.
    EXPECT_EQ(extensions_from_text(QStringLiteral(" .ZIP, rar;7z  iso .iso\t..tar ")),
              (QStringList{QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
                           QStringLiteral("iso"), QStringLiteral("tar")}));
    // Pieces that are empty once their dots go are skipped, so text made only of separators and
    // dots gives an empty list.
    EXPECT_TRUE(extensions_from_text(QStringLiteral(" , . ")).isEmpty());

    // The clipboard watch starts off in the defaults, whatever download folder is passed.
    const Settings defaults = default_settings("/tmp/downloads");
    EXPECT_EQ(defaults.at("watch_clipboard"), false);
    const QStringList watched = watched_extensions(defaults);
    for (const char* common : {"zip", "rar", "7z", "iso", "exe", "deb", "pdf", "mp3", "mp4"}) {
        EXPECT_TRUE(watched.contains(QString::fromLatin1(common))) << common;
    }
    // Joining the default list with spaces and reading it back gives the same list, so the
    // defaults are already lowercase, free of dots and without repeats.
    EXPECT_EQ(extensions_from_text(watched.join(QLatin1Char(' '))), watched);
    // A types value stored as one string rather than a list gives no extensions, and so does a
    // settings map without the key.
    EXPECT_TRUE(watched_extensions({{"watch_clipboard_types", "zip rar"}}).isEmpty());
    EXPECT_TRUE(watched_extensions({}).isEmpty());
}

}  // namespace
}  // namespace orvex::ui
