// The table's headers and statuses at the window's default size, in each language, measured and
// read back from the rendered window: no header is cut and no status wraps onto a second line.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QTableView>

#include <gtest/gtest.h>

#include "core/i18n/i18n.hpp"
#include "qt_test.hpp"
#include "sample_items.hpp"
#include "temp_dir.hpp"
#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/contrast.hpp"
#include "ui/downloads_table/model.hpp"
#include "window_fixture.hpp"
#include "window_pictures.hpp"

namespace orvex::test {
namespace {

// Where the pixels of text lie in a rectangle of `image`: those that stand out from the
// rectangle's most common colour.
struct Ink {
    int left = -1;
    int right = -1;  // last column with ink
    int top = -1;
    int bottom = -1;  // last row with ink
    bool any() const { return left >= 0; }
};

Ink ink_in(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const QColor background(most->first);
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (ui::contrast_ratio(QColor(image.pixel(x, y)), background) < 1.5) {
                continue;
            }
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = ink.top < 0 ? y : std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

class ColumnTexts : public QtTest, public ::testing::WithParamInterface<Look> {
  protected:
    ~ColumnTexts() override {
        qApp->setStyleSheet(QString());
        QApplication::setLayoutDirection(Qt::LeftToRight);
        i18n::set_lang("en");
    }
    TempDir samples;
    WindowFixture f{sample_items(samples.path())};
};

TEST_P(ColumnTexts, HeadersAndStatusesFitTheDefaultWidths) {
    show_in(f, GetParam());
    f.window().resize(1180, 680);
    pump_until([&] { return f.window().isVisible(); });
    auto* view = f.window().findChild<QTableView*>(QStringLiteral("downloads"));
    ASSERT_NE(view, nullptr);
    QHeaderView* header = view->horizontalHeader();
    auto* model = static_cast<ui::Model*>(view->model());
    QApplication::processEvents();

    // Measured: the header's text in its stylesheet weight, with the section's padding of 8 px
    // on each side; a status's text within the cell's focus margins.
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics header_metrics(bold);
    for (int column = ui::col_size; column <= ui::col_added; ++column) {
        const QString text = model->headerData(column, Qt::Horizontal).toString();
        EXPECT_LE(header_metrics.horizontalAdvance(text) + 16, header->sectionSize(column))
            << text.toStdString();
    }
    const int margin =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    std::vector<Item> statuses;
    for (const Status status : kAllStatuses) {
        statuses.emplace_back().status = status;
    }
    statuses.emplace_back().status = Status::paused;
    statuses.back().error = "space:";
    for (const Item& item : statuses) {
        const QString text = ui::Model::status_text(item);
        EXPECT_LE(view->fontMetrics().horizontalAdvance(text) + margin,
                  header->sectionSize(ui::col_status))
            << text.toStdString();
    }

    // Rendered: a cut header has ink at its section's edge; a wrapped status is two lines high.
    const QImage heads = header->grab().toImage();
    for (int column = ui::col_size; column <= ui::col_added; ++column) {
        SCOPED_TRACE(model->headerData(column, Qt::Horizontal).toString().toStdString());
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                            heads.height());
        const Ink ink = ink_in(heads, section);
        ASSERT_TRUE(ink.any());
        EXPECT_GE(ink.left, section.left() + 3);
        EXPECT_LE(ink.right, section.right() - 3);
    }
    const QImage cells = view->viewport()->grab().toImage();
    const int line = view->fontMetrics().height();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, ui::col_status);
        SCOPED_TRACE(index.data().toString().toStdString());
        const QRect cell = view->visualRect(index);
        const Ink ink = ink_in(cells, cell);
        ASSERT_TRUE(ink.any());
        EXPECT_LE(ink.bottom - ink.top + 1, line);
        EXPECT_GE(ink.left, cell.left() + 2);
        EXPECT_LE(ink.right, cell.right() - 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ColumnTexts,
                         ::testing::Values(Look{"dark", "ar"}, Look{"light", "en"},
                                           Look{"dark", "fr"}),
                         [](const auto& info) {
                             return std::string(info.param.theme) + "_" + info.param.language;
                         });

}  // namespace
}  // namespace orvex::test
