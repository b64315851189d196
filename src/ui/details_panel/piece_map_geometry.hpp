#pragma once
// Where the piece map puts each byte of a download: spans of bytes by what is known of them, and
// the state of each pixel column of a bar of a given width. Plain data, testable without paint.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/piece_view.hpp"

namespace orvex::ui {

// What the map shows of a span of bytes, in rising order of urgency: where one pixel column
// covers bytes of several kinds, it shows the most urgent one, so a column is "done" only when
// all its bytes are, and a failing or busy piece stays visible among 2,000.
enum class ByteKind : unsigned char {
    none,         // outside the bar (a column of a bar with nothing to show)
    done,         // fetched
    missing,      // not fetched, nobody working on it
    active_rest,  // not fetched yet, held by a connection
    active,       // fetched by the connection that holds the piece
    failed,       // held by a connection waiting out a back-off after a failure
};

struct ByteSpan {
    std::int64_t begin = 0;  // first byte
    std::int64_t end = 0;    // one past the last byte
    ByteKind kind = ByteKind::missing;
    bool operator==(const ByteSpan&) const = default;
};

struct PieceMapLayout {
    std::vector<ByteSpan> spans;  // ascending, contiguous from byte 0
    std::int64_t total = 0;       // bytes the bar stands for; 0: nothing to draw
};

// The spans of a download. With pieces: each piece's fetched share and its rest. Without (a
// single stream, a download that does not run, an unknown size): one growing segment of
// `downloaded` bytes; over `size` when it is known, else over a scale that doubles from 1 MiB
// whenever the bytes reach it. `running` marks the segment's bytes as being fetched.
PieceMapLayout piece_map_layout(const std::vector<PieceView>& pieces,
                                std::optional<std::int64_t> size, std::int64_t downloaded,
                                bool running);

// The kind shown by each of `width` pixel columns, in the file's order (column 0 holds byte 0).
// Column x stands for the bytes [x * total / width, (x + 1) * total / width) as real numbers, so a
// small file spreads each byte over columns.
std::vector<ByteKind> pixel_columns(const PieceMapLayout& layout, int width);

}  // namespace orvex::ui
