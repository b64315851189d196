// The progress painter, checked on rendered pixels: fill width, fill colour, track and text, in
// both layout directions, drawn directly and through a real table view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>

#include "qt_app.hpp"
#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/contrast.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/downloads_table/progress_delegate.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::ui {
namespace {

// A 112 x 60 px cell: its track is 100 x 44 px from (6, 8). Row 14 lies below the rounded
// corners and above the centred text, so the fill there is exactly as wide as drawn.
constexpr int kCellWidth = 112;
constexpr int kCellHeight = 60;
constexpr int kTrackLeft = 6;
constexpr int kTrackWidth = 100;
constexpr int kScanRow = 14;

const QColor kBackground(0, 0, 0);
// rgba(128, 128, 128, 70) over black.
const QColor kTrackOnBlack(35, 35, 35);

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

QColor hex(const char* text) {
    return QColor(QString::fromLatin1(text));
}

struct Span {
    int first = -1;
    int count = 0;
};

// The pixels of `colour` on one row of `image` between `from` and `to` (excluded).
Span span_of(const QImage& image, int y, QColor colour, int from, int to) {
    Span span;
    for (int x = from; x < to; ++x) {
        if (near(image.pixelColor(x, y), colour)) {
            if (span.first < 0) {
                span.first = x;
            }
            ++span.count;
        }
    }
    return span;
}

Item progress_item(Status status, std::int64_t downloaded, std::int64_t size) {
    Item item;
    item.id = 1;
    item.status = status;
    item.size = size;
    item.downloaded = downloaded;
    item.filename = "f.bin";
    return item;
}

QImage paint_cell(const Item& item, Qt::LayoutDirection direction, bool selected = false) {
    test::qt_app();
    Model model;
    model.refresh({item});
    ProgressDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, kCellWidth, kCellHeight);
    option.direction = direction;
    option.state = QStyle::State_Enabled;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    option.palette.setColor(QPalette::Highlight, hex("#123456"));
    // Strokes thick enough for some pixels to reach full white through the antialiasing.
    option.font.setPixelSize(24);
    QImage image(kCellWidth, kCellHeight, QImage::Format_ARGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    delegate.paint(&painter, option, model.index(0, col_progress));
    painter.end();
    return image;
}

struct FillCase {
    const char* label;
    Item item;
    std::optional<QColor> fill;  // absent: no fill at all
    int width;
};

class ProgressPaint : public ::testing::TestWithParam<Qt::LayoutDirection> {};

TEST_P(ProgressPaint, FillGrowsFromTheLeftInTheStatusColour) {
    const FillCase cases[] = {
        {"downloading at 1%", progress_item(Status::downloading, 1, 100), hex("#F58A1F"), 8},
        {"downloading at 42%", progress_item(Status::downloading, 42, 100), hex("#F58A1F"), 42},
        {"downloading at 100%", progress_item(Status::downloading, 100, 100), hex("#F58A1F"), 100},
        {"completed", progress_item(Status::completed, 0, 0), hex("#3ecf8e"), 100},
        {"error at 50%", progress_item(Status::error, 50, 100), hex("#ff6b6b"), 50},
        {"paused at 1%", progress_item(Status::paused, 1, 100), hex("#8a93a6"), 8},
        {"queued at 30%", progress_item(Status::queued, 30, 100), hex("#8a93a6"), 30},
        {"status outside the table", progress_item(static_cast<Status>(9), 30, 100), hex("#F58A1F"),
         30},
        {"queued at 0%", progress_item(Status::queued, 0, 0), std::nullopt, 0},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage image = paint_cell(c.item, GetParam());
        const int track_end = kTrackLeft + kTrackWidth;
        if (c.fill) {
            const Span fill = span_of(image, kScanRow, *c.fill, 0, kCellWidth);
            EXPECT_EQ(fill.first, kTrackLeft);
            EXPECT_EQ(fill.count, c.width);
        }
        // The rest of the track shows as the grey track; nothing is drawn outside the track.
        const Span track = span_of(image, kScanRow, kTrackOnBlack, 0, kCellWidth);
        EXPECT_EQ(track.count, kTrackWidth - c.width);
        if (c.width < kTrackWidth) {
            EXPECT_EQ(track.first, kTrackLeft + c.width);
        }
        EXPECT_EQ(span_of(image, kScanRow, kBackground, 0, kTrackLeft).count, kTrackLeft);
        EXPECT_EQ(span_of(image, kScanRow, kBackground, track_end, kCellWidth).count,
                  kCellWidth - track_end);
        EXPECT_EQ(span_of(image, 7, kBackground, 0, kCellWidth).count, kCellWidth);
        EXPECT_EQ(span_of(image, kCellHeight - 8, kBackground, 0, kCellWidth).count, kCellWidth);
    }
}

TEST_P(ProgressPaint, SelectedCellIsFilledWithTheHighlight) {
    const QImage selected =
        paint_cell(progress_item(Status::downloading, 1, 100), GetParam(), true);
    EXPECT_TRUE(near(selected.pixelColor(1, 1), hex("#123456")));
    EXPECT_TRUE(near(selected.pixelColor(kCellWidth - 2, kCellHeight - 2), hex("#123456")));
    const QImage plain = paint_cell(progress_item(Status::downloading, 1, 100), GetParam());
    EXPECT_TRUE(near(plain.pixelColor(1, 1), kBackground));
}

TEST_P(ProgressPaint, NarrowTrackGetsNoFill) {
    Item item = progress_item(Status::downloading, 50, 100);
    test::qt_app();
    Model model;
    model.refresh({item});
    ProgressDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 12, kCellHeight);  // track width 0
    option.direction = GetParam();
    QImage image(12, kCellHeight, QImage::Format_ARGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, col_progress));
    painter.end();
    EXPECT_EQ(span_of(image, kScanRow, hex("#F58A1F"), 0, 12).count, 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, ProgressPaint,
                         ::testing::Values(Qt::LeftToRight, Qt::RightToLeft), [](const auto& info) {
                             return std::string(info.param == Qt::LeftToRight ? "LeftToRight"
                                                                              : "RightToLeft");
                         });

// Through a real view laid out right to left: columns run from the right, and the bar in the
// progress cell still fills from the cell's left edge.
TEST(ProgressInView, RightToLeftTableFillsFromTheLeft) {
    test::qt_app();
    Model model;
    model.refresh({progress_item(Status::completed, 0, 0), progress_item(Status::error, 1, 100)});
    QTableView view;
    ProgressDelegate delegate;
    view.setModel(&model);
    view.setItemDelegateForColumn(col_progress, &delegate);
    view.setLayoutDirection(Qt::RightToLeft);
    view.setShowGrid(false);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(kCellHeight);
    for (int column = 0; column < 7; ++column) {
        view.setColumnWidth(column, column == col_progress ? kCellWidth : 60);
    }
    view.resize(900, 300);
    view.show();
    QApplication::processEvents();

    const QRect first = view.visualRect(model.index(0, col_progress));
    const QRect name = view.visualRect(model.index(0, col_name));
    ASSERT_EQ(first.width(), kCellWidth);
    ASSERT_GT(name.left(), first.left());  // really right to left

    const QImage image = view.viewport()->grab().toImage();
    const Span full =
        span_of(image, first.top() + kScanRow, hex("#3ecf8e"), first.left(), first.right() + 1);
    EXPECT_EQ(full.first, first.left() + kTrackLeft);
    EXPECT_EQ(full.count, kTrackWidth);

    const QRect second = view.visualRect(model.index(1, col_progress));
    const Span one_percent =
        span_of(image, second.top() + kScanRow, hex("#ff6b6b"), second.left(), second.right() + 1);
    EXPECT_EQ(one_percent.first, second.left() + kTrackLeft);
    EXPECT_EQ(one_percent.count, 8);
}

// WCAG contrast of the percent on each part of a bar, in the real table under each theme: the
// pixels of a region that are not its background colour are the text's, and the strongest of
// them (a glyph's core, clear of the antialiased edge) must reach 4.5:1 on the background.
struct Region {
    int left = 0;
    int right = 0;  // excluded
};

struct TextOnRegion {
    bool has_text = false;
    double contrast = 0.0;
};

TextOnRegion text_on(const QImage& image, const QRect& track, Region region) {
    std::map<QRgb, int> counts;
    for (int y = track.top() + 1; y < track.bottom(); ++y) {
        for (int x = region.left; x < region.right; ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    TextOnRegion found;
    if (counts.empty()) {
        return found;
    }
    QRgb background = counts.begin()->first;
    for (const auto& [rgb, count] : counts) {
        if (count > counts[background]) {
            background = rgb;
        }
    }
    for (const auto& [rgb, count] : counts) {
        const double contrast = contrast_ratio(QColor(rgb), QColor(background));
        if (contrast > 1.5) {
            found.has_text = true;
        }
        found.contrast = std::max(found.contrast, contrast);
    }
    return found;
}

TEST(ProgressText, ReadsOnTheFillAndOnTheTrackInBothThemes) {
    QApplication& app = test::qt_app();
    const QString sheet_before = app.styleSheet();
    const Item items[] = {
        progress_item(Status::downloading, 52, 100), progress_item(Status::downloading, 48, 100),
        progress_item(Status::completed, 0, 0),      progress_item(Status::queued, 0, 0),
        progress_item(Status::paused, 50, 100),      progress_item(Status::error, 51, 100),
        progress_item(Status::downloading, 3, 100),  progress_item(Status::queued, 47, 100),
    };
    for (const char* theme : {"dark", "light"}) {
        app.setStyleSheet(QString::fromStdString(theme::stylesheet(theme)));
        Model model;
        model.refresh(std::vector<Item>(std::begin(items), std::end(items)));
        QTableView view;
        ProgressDelegate delegate;
        view.setModel(&model);
        view.setItemDelegateForColumn(col_progress, &delegate);
        view.setAlternatingRowColors(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setShowGrid(false);
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(38);
        view.setColumnWidth(col_progress, 170);
        view.resize(1000, 420);
        view.show();
        view.selectRow(1);  // the selection's colour lies behind this row's track
        QApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();

        for (int row = 0; row < model.rowCount(); ++row) {
            SCOPED_TRACE(std::string(theme) + ", row " + std::to_string(row));
            const QRect track =
                view.visualRect(model.index(row, col_progress)).adjusted(6, 8, -6, -8);
            const int percent = model.index(row, col_progress).data().toInt();
            const int fill_end = percent > 0
                                     ? track.left() + std::max(8, track.width() * percent / 100)
                                     : track.left();
            // Clear of the rounded ends and of the fill's edge.
            const Region on_fill{track.left() + 6, fill_end - 2};
            const Region on_track{fill_end + 2, track.right() - 5};
            bool any_text = false;
            for (const Region region : {on_fill, on_track}) {
                if (region.right <= region.left) {
                    continue;
                }
                const TextOnRegion text = text_on(image, track, region);
                if (text.has_text) {
                    any_text = true;
                    EXPECT_GE(text.contrast, 4.5)
                        << "region " << region.left << "-" << region.right;
                }
            }
            EXPECT_TRUE(any_text);
        }
    }
    app.setStyleSheet(sheet_before);
}

TEST(Contrast, MatchesTheWcagFormula) {
    EXPECT_NEAR(contrast_ratio(QColor("#000000"), QColor("#ffffff")), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(QColor("#ffffff"), QColor("#ffffff")), 1.0, 1e-9);
    // Known pairs: #777777 on white just misses 4.5:1, #767676 just reaches it.
    EXPECT_NEAR(contrast_ratio(QColor("#777777"), QColor("#ffffff")), 4.48, 0.01);
    EXPECT_NEAR(contrast_ratio(QColor("#ffffff"), QColor("#767676")), 4.54, 0.01);
    EXPECT_EQ(composite(QColor(128, 128, 128, 70), QColor(255, 255, 255)), QColor(220, 220, 220));
    EXPECT_EQ(readable_on(QColor("#F58A1F")), QColor(0, 0, 0));
    EXPECT_EQ(readable_on(QColor("#171b22")), QColor(255, 255, 255));
    // Mid grey, where black and white come closest: still above 4.5:1.
    for (int level = 0; level < 256; ++level) {
        const QColor grey(level, level, level);
        EXPECT_GE(contrast_ratio(readable_on(grey), grey), 4.5) << level;
    }
}

}  // namespace
}  // namespace orvex::ui
