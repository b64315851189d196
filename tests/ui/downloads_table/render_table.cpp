// Renders the downloads table with sample items of every status to PNG files, in the dark and
// the light theme, in Arabic (right to left) and in English, for the README's pictures.
// Usage: render_table OUTPUT_FOLDER
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "core/i18n/i18n.hpp"
#include "picture_file.hpp"
#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/downloads_table/progress_delegate.hpp"
#include "ui/theme/theme.hpp"

namespace {

using orvex::Item;
using orvex::Status;

double local_time(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
}

Item sample(std::int64_t id, const char* name, Status status, std::optional<std::int64_t> size,
            std::int64_t downloaded, double added_at) {
    Item item;
    item.id = id;
    item.filename = name;
    item.url = std::string("https://downloads.example.org/") + name;
    item.status = status;
    item.size = size;
    item.downloaded = downloaded;
    item.added_at = added_at;
    return item;
}

std::vector<Item> samples() {
    constexpr std::int64_t kMiB = 1024 * 1024;
    std::vector<Item> items;
    Item iso = sample(1, "ubuntu-24.04.1-desktop-amd64.iso", Status::downloading, 5964 * kMiB,
                      2505 * kMiB, local_time(2025, 3, 3, 9, 5));
    iso.speed = 12.4 * kMiB;
    iso.eta = 278.9;
    items.push_back(iso);
    Item film = sample(2, "Big_Buck_Bunny_1080p.mp4", Status::downloading, 725 * kMiB, 6 * kMiB,
                       local_time(2025, 3, 3, 9, 12));
    film.speed = 0;
    items.push_back(film);
    items.push_back(sample(3, "تقرير المشروع النهائي.pdf", Status::completed, 3 * kMiB + 420 * 1024,
                           3 * kMiB + 420 * 1024, local_time(2025, 3, 2, 18, 40)));
    items.push_back(sample(4, "podcast-episode-128.mp3", Status::paused, 84 * kMiB, 53 * kMiB,
                           local_time(2025, 3, 2, 21, 7)));
    Item dataset = sample(5, "dataset-2025.tar.gz", Status::paused, 12288 * kMiB, 9011 * kMiB,
                          local_time(2025, 3, 1, 11, 30));
    dataset.error = "space:not enough free space";
    items.push_back(dataset);
    items.push_back(sample(6, "setup-tools-3.2.1.exe", Status::queued, std::nullopt, 0,
                           local_time(2025, 3, 3, 10, 0)));
    Item photos = sample(7, "صور الرحلة.zip", Status::error, 460 * kMiB, 127 * kMiB,
                         local_time(2025, 2, 28, 16, 45));
    photos.error = "network:connection reset";
    items.push_back(photos);
    return items;
}

bool render(QApplication& app, const QString& folder, const char* theme, const char* lang) {
    orvex::i18n::set_lang(lang);
    const std::string sheet = orvex::theme::stylesheet(theme);
    app.setStyleSheet(QString::fromStdString(sheet));
    const Qt::LayoutDirection direction =
        std::string_view(lang) == "ar" ? Qt::RightToLeft : Qt::LeftToRight;
    app.setLayoutDirection(direction);

    orvex::ui::Model model;
    model.refresh(samples());
    orvex::ui::ProgressDelegate delegate;
    QTableView view;
    view.setModel(&model);
    view.setItemDelegateForColumn(orvex::ui::col_progress, &delegate);
    view.setLayoutDirection(direction);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setAlternatingRowColors(true);
    view.setShowGrid(false);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(38);
    const int widths[] = {420, 90, 170, 100, 80, 120, 130};
    for (int column = 0; column < 7; ++column) {
        view.setColumnWidth(column, widths[column]);
    }
    view.horizontalHeader()->setStretchLastSection(false);
    view.horizontalHeader()->setSectionResizeMode(orvex::ui::col_name, QHeaderView::Stretch);
    view.resize(1010, view.horizontalHeader()->sizeHint().height() + 7 * 38 + 2);
    view.show();
    QApplication::processEvents();
    // No focus frame on the first cell in the picture.
    view.selectionModel()->clearCurrentIndex();
    QApplication::processEvents();

    return orvex::test::save_picture(view.grab(),
                                     std::filesystem::path(folder.toStdString()) /
                                         (std::string("table-") + theme + "-" + lang + ".png"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_table OUTPUT_FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const char* theme : {"dark", "light"}) {
        for (const char* lang : {"ar", "en"}) {
            ok = render(app, folder, theme, lang) && ok;
        }
    }
    return ok ? 0 : 1;
}
