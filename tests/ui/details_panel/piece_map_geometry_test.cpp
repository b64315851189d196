// The piece map's geometry: bytes to spans, spans to pixel columns, right to left.
#include "ui/details_panel/piece_map_geometry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvex::ui {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

PieceView piece(std::int64_t start, std::int64_t length, PieceState state, std::int64_t fetched) {
    return {.start = start, .end = start + length - 1, .pos = start + fetched, .state = state};
}

// 2,000 pieces of 1,000 bytes, all done but for the ones given.
std::vector<PieceView> two_thousand(const std::vector<std::pair<int, PieceView>>& special) {
    std::vector<PieceView> pieces;
    for (int i = 0; i < 2000; ++i) {
        pieces.push_back(piece(i * 1000LL, 1000, PieceState::done, 1000));
    }
    for (const auto& [index, view] : special) {
        pieces[static_cast<std::size_t>(index)] = view;
    }
    return pieces;
}

// One letter per column: . none, d done, m missing, r active rest, a active, f failed.
std::string letters(const std::vector<ByteKind>& columns) {
    std::string out;
    for (const ByteKind kind : columns) {
        out += ".dmraf"[static_cast<int>(kind)];
    }
    return out;
}

struct MapCase {
    const char* name;
    std::vector<PieceView> pieces;
    std::optional<std::int64_t> size;
    std::int64_t downloaded;
    bool running;
    int width;
    std::string columns;  // from the file's first byte
};

TEST(PieceMapGeometry, PiecesToPixelColumns) {
    const MapCase cases[] = {
        {"one piece, half fetched by its connection",
         {piece(0, 1000, PieceState::active, 500)},
         1000,
         500,
         true,
         10,
         "aaaaarrrrr"},
        {"one piece in back-off: all of it marked failed",
         {piece(0, 1000, PieceState::retrying, 300)},
         1000,
         300,
         true,
         4,
         "ffff"},
        {"one complete piece",
         {piece(0, 1000, PieceState::done, 1000)},
         1000,
         1000,
         true,
         4,
         "dddd"},
        {"a piece left part-way by an earlier run: fetched share done, rest missing",
         {piece(0, 1000, PieceState::waiting, 250), piece(1000, 1000, PieceState::waiting, 0)},
         2000,
         250,
         true,
         8,
         "dmmmmmmm"},
        // 2,000 pieces on 1,000 columns: two pieces a column; the more urgent one shows.
        {"2,000 pieces: a missing, a failed and an active piece beside done ones",
         two_thousand({{1, piece(1000, 1000, PieceState::waiting, 0)},
                       {4, piece(4000, 1000, PieceState::retrying, 10)},
                       {7, piece(7000, 1000, PieceState::active, 999)},
                       {1999, piece(1'999'000, 1000, PieceState::retrying, 0)}}),
         2'000'000, 0, true, 1000, "mdfa" + std::string(995, 'd') + "f"},
        {"a small file spreads each byte over several columns",
         {piece(0, 3, PieceState::active, 1)},
         3,
         1,
         true,
         9,
         "aaarrrrrr"},
        {"single stream of known size: one growing segment", {}, 1000, 250, true, 8, "aammmmmm"},
        {"a paused download of known size: its bytes as done", {}, 1000, 500, false, 4, "ddmm"},
        {"unknown size: 3 MiB on a scale doubled from 1 MiB to 4 MiB",
         {},
         std::nullopt,
         3 * kMiB,
         true,
         4,
         "aaam"},
        {"unknown size, nothing yet: an empty bar", {}, std::nullopt, 0, true, 4, "mmmm"},
    };
    for (const MapCase& c : cases) {
        const PieceMapLayout layout = piece_map_layout(c.pieces, c.size, c.downloaded, c.running);
        EXPECT_EQ(letters(pixel_columns(layout, c.width)), c.columns) << c.name;
    }
}

TEST(PieceMapGeometry, SpansCoverTheFileInOrder) {
    const PieceMapLayout layout = piece_map_layout(
        {piece(0, 100, PieceState::active, 40), piece(100, 50, PieceState::done, 50)}, 150, 90,
        true);
    EXPECT_EQ(layout.total, 150);
    EXPECT_EQ(layout.spans, (std::vector<ByteSpan>{{0, 40, ByteKind::active},
                                                   {40, 100, ByteKind::active_rest},
                                                   {100, 150, ByteKind::done}}));
}

TEST(PieceMapGeometry, NothingToShowAndZeroWidthGiveNoColumns) {
    EXPECT_EQ(letters(pixel_columns(PieceMapLayout{}, 3)), "...");
    EXPECT_TRUE(pixel_columns(piece_map_layout({}, 100, 50, true), 0).empty());
}

}  // namespace
}  // namespace orvex::ui
