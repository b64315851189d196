// The piece map as painted: done, active and failed pieces in their colours, at 1 piece and at
// 2,000, with byte 0 on the left in both layout directions, as on the table's progress bar.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "ui/details_panel/piece_map_widget.hpp"

namespace orvex::ui {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 20;

PieceView piece(std::int64_t start, std::int64_t length, PieceState state, std::int64_t fetched) {
    return {.start = start, .end = start + length - 1, .pos = start + fetched, .state = state};
}

QImage render(const PieceMapLayout& layout, Qt::LayoutDirection direction) {
    PieceMapWidget map;
    map.setLayoutDirection(direction);
    map.resize(kWidth, kHeight);
    map.set_layout(layout);
    QImage image(map.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    map.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    return image;
}

QColor at(const QImage& image, int x) {
    return image.pixelColor(x, kHeight / 2);
}

struct Probe {
    int column;  // in the file's order
    ByteKind kind;
};

struct RenderCase {
    const char* name;
    PieceMapLayout layout;
    std::vector<Probe> probes;
};

TEST(PieceMapRender, ColoursLandWhereTheirBytesAreInBothDirections) {
    test::qt_app();
    std::vector<PieceView> many;
    for (int i = 0; i < 2000; ++i) {
        many.push_back(piece(i * 1000LL, 1000, PieceState::done, 1000));
    }
    // 2,000 pieces on 400 px: five a column. One failed piece among done ones at the start, an
    // active one at the end.
    many[2] = piece(2000, 1000, PieceState::retrying, 0);
    many[1999] = piece(1'999'000, 1000, PieceState::active, 600);
    const RenderCase cases[] = {
        {"one piece, a quarter fetched",
         piece_map_layout({piece(0, 4000, PieceState::active, 1000)}, 4000, 1000, true),
         {{0, ByteKind::active}, {99, ByteKind::active}, {150, ByteKind::active_rest}}},
        {"one piece, done",
         piece_map_layout({piece(0, 4000, PieceState::done, 4000)}, 4000, 0, true),
         {{0, ByteKind::done}, {399, ByteKind::done}}},
        {"2,000 pieces",
         piece_map_layout(many, 2'000'000, 0, true),
         {{0, ByteKind::failed},
          {1, ByteKind::done},
          {200, ByteKind::done},
          {399, ByteKind::active}}},
    };
    for (const RenderCase& c : cases) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            const QImage image = render(c.layout, direction);
            for (const Probe& probe : c.probes) {
                const int x = probe.column;
                // Translucent kinds are drawn over the track; compare with that blend.
                QImage expected(1, 1, QImage::Format_ARGB32);
                expected.fill(Qt::black);
                {
                    QPainter painter(&expected);
                    painter.fillRect(0, 0, 1, 1, byte_kind_colour(ByteKind::missing));
                    painter.fillRect(0, 0, 1, 1, byte_kind_colour(probe.kind));
                }
                EXPECT_EQ(at(image, x).name(), expected.pixelColor(0, 0).name())
                    << c.name << ", column " << probe.column
                    << (direction == Qt::RightToLeft ? " right to left" : " left to right");
            }
        }
    }
}

TEST(PieceMapRender, KindsHaveTheStatusColours) {
    EXPECT_EQ(byte_kind_colour(ByteKind::done).name(), QStringLiteral("#3ecf8e"));
    EXPECT_EQ(byte_kind_colour(ByteKind::active).name(), QStringLiteral("#f58a1f"));
    EXPECT_EQ(byte_kind_colour(ByteKind::failed).name(), QStringLiteral("#ff6b6b"));
    // The part of a busy piece still to come is a fainter accent.
    EXPECT_EQ(byte_kind_colour(ByteKind::active_rest).rgb(),
              byte_kind_colour(ByteKind::active).rgb());
    EXPECT_LT(byte_kind_colour(ByteKind::active_rest).alpha(), 255);
}

}  // namespace
}  // namespace orvex::ui
