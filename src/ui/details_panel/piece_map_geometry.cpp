#include "ui/details_panel/piece_map_geometry.hpp"

#include <algorithm>

namespace orvex::ui {
namespace {

constexpr std::int64_t kFirstScale = 1 << 20;

void add_span(std::vector<ByteSpan>& spans, std::int64_t begin, std::int64_t end, ByteKind kind) {
    if (end > begin) {
        spans.push_back({begin, end, kind});
    }
}

ByteKind fetched_kind(PieceState state) {
    switch (state) {
        case PieceState::active:
            return ByteKind::active;
        case PieceState::retrying:
            return ByteKind::failed;
        case PieceState::waiting:
        case PieceState::done:
            break;
    }
    return ByteKind::done;
}

ByteKind rest_kind(PieceState state) {
    switch (state) {
        case PieceState::active:
            return ByteKind::active_rest;
        case PieceState::retrying:
            return ByteKind::failed;
        case PieceState::waiting:
        case PieceState::done:
            break;
    }
    return ByteKind::missing;
}

}  // namespace

PieceMapLayout piece_map_layout(const std::vector<PieceView>& pieces,
                                std::optional<std::int64_t> size, std::int64_t downloaded,
                                bool running) {
    PieceMapLayout layout;
    if (!pieces.empty()) {
        for (const PieceView& piece : pieces) {
            const std::int64_t pos = std::clamp(piece.pos, piece.start, piece.end + 1);
            add_span(layout.spans, piece.start, pos, fetched_kind(piece.state));
            add_span(layout.spans, pos, piece.end + 1, rest_kind(piece.state));
        }
        layout.total = pieces.back().end + 1;
        return layout;
    }
    downloaded = std::max<std::int64_t>(downloaded, 0);
    std::int64_t total = 0;
    if (size && *size > 0) {
        total = *size;
    } else {
        total = kFirstScale;
        while (total < downloaded) {
            total *= 2;
        }
    }
    const std::int64_t fetched = std::min(downloaded, total);
    add_span(layout.spans, 0, fetched, running ? ByteKind::active : ByteKind::done);
    add_span(layout.spans, fetched, total, ByteKind::missing);
    layout.total = total;
    return layout;
}

std::vector<ByteKind> pixel_columns(const PieceMapLayout& layout, int width) {
    std::vector<ByteKind> columns(static_cast<std::size_t>(std::max(width, 0)), ByteKind::none);
    if (width <= 0 || layout.total <= 0) {
        return columns;
    }
    const std::int64_t w = width;
    const std::int64_t total = layout.total;
    for (const ByteSpan& span : layout.spans) {
        // Columns that meet [begin, end): floor(begin * w / total) to ceil(end * w / total) - 1.
        // The products stay within 64 bits for files up to 2^63 / width bytes.
        const std::int64_t first = span.begin * w / total;
        const std::int64_t last = std::min(w - 1, (span.end * w + total - 1) / total - 1);
        for (std::int64_t x = first; x <= last; ++x) {
            ByteKind& shown = columns[static_cast<std::size_t>(x)];
            shown = std::max(shown, span.kind);
        }
    }
    return columns;
}

}  // namespace orvex::ui
