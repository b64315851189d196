#include "core/rpc/status_fields.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/rpc/gid.hpp"
#include "core/rpc/rpc_fault.hpp"

namespace orvex::rpc {
namespace {

std::string number(std::int64_t value) {
    return std::to_string(value);
}

std::int64_t total_length(const Item& item) {
    return item.size.value_or(item.status == Status::completed ? item.downloaded : 0);
}

std::int64_t completed_length(const Item& item) {
    return item.status == Status::completed ? total_length(item) : item.downloaded;
}

std::string file_path(const Item& item) {
    return item.path.empty() ? (std::filesystem::path(item.dest_dir) / item.filename).string()
                             : item.path;
}

std::int64_t piece_count(std::int64_t total) {
    return (total + kPieceLength - 1) / kPieceLength;
}

nlohmann::json base_fields(const Item& item, std::string_view status) {
    const std::int64_t total = total_length(item);
    return {
        {"gid", gid_for(item)},
        {"status", status},
        {"totalLength", number(total)},
        {"completedLength", number(completed_length(item))},
        {"uploadLength", "0"},
        {"downloadSpeed", "0"},
        {"uploadSpeed", "0"},
        {"connections", "0"},
        {"numPieces", number(piece_count(total))},
        {"pieceLength", number(kPieceLength)},
        {"dir", item.dest_dir},
        {"files", file_list(item)},
    };
}

}  // namespace

std::string_view status_text(Status status) {
    switch (status) {
        case Status::downloading:
            return "active";
        case Status::queued:
            return "waiting";
        case Status::paused:
            return "paused";
        case Status::completed:
            return "complete";
        case Status::error:
            return "error";
    }
    return "error";
}

std::string error_code_text(const std::string& error) {
    const std::string code = error.substr(0, error.find(':'));
    if (code == "link") {
        return "3";
    }
    if (code == "space") {
        return "9";
    }
    if (code == "integrity") {
        return "32";
    }
    return "1";
}

nlohmann::json status_fields(const Item& item, const std::vector<PieceView>& pieces) {
    nlohmann::json fields = base_fields(item, status_text(item.status));
    if (item.status == Status::downloading) {
        fields["downloadSpeed"] = number(static_cast<std::int64_t>(std::max(item.speed, 0.0)));
        fields["connections"] = number(item.active_conn);
    }
    const std::int64_t total = total_length(item);
    if (total > 0) {
        fields["bitfield"] = bitfield(total, item.status == Status::completed, pieces);
    }
    if (item.status == Status::error) {
        fields["errorCode"] = error_code_text(item.error);
        fields["errorMessage"] = item.error;
    }
    return fields;
}

nlohmann::json removed_fields(const Item& item) {
    nlohmann::json fields = base_fields(item, "removed");
    fields["errorCode"] = "31";  // aria2's code for a download removed by the user
    fields["errorMessage"] = "Removed";
    return fields;
}

std::string bitfield(std::int64_t total, bool complete, const std::vector<PieceView>& pieces) {
    const std::int64_t count = piece_count(total);
    std::vector<std::pair<std::int64_t, std::int64_t>> done;  // [begin, end) of finished bytes
    for (const PieceView& piece : pieces) {
        const std::int64_t end = piece.state == PieceState::done ? piece.end + 1 : piece.pos;
        if (end > piece.start) {
            done.emplace_back(piece.start, end);
        }
    }
    std::sort(done.begin(), done.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& range : done) {
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>((count + 7) / 8), 0);
    std::size_t next = 0;
    for (std::int64_t slice = 0; slice < count; ++slice) {
        const std::int64_t begin = slice * kPieceLength;
        const std::int64_t end = std::min(begin + kPieceLength, total);
        // A run that ends inside or before this slice covers neither it nor any later one.
        while (next < merged.size() && merged[next].second < end) {
            ++next;
        }
        if (complete || (next < merged.size() && merged[next].first <= begin)) {
            bytes[static_cast<std::size_t>(slice / 8)] |=
                static_cast<unsigned char>(0x80 >> (slice % 8));
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0f]);
    }
    return text;
}

nlohmann::json select_keys(nlohmann::json fields, const nlohmann::json& keys) {
    if (keys.is_null()) {
        return fields;
    }
    if (!keys.is_array()) {
        throw RpcFault("keys must be a list of names");
    }
    nlohmann::json selected = nlohmann::json::object();
    for (const nlohmann::json& key : keys) {
        if (!key.is_string()) {
            throw RpcFault("keys must be a list of names");
        }
        auto found = fields.find(key.get<std::string>());
        if (found != fields.end()) {
            selected[key.get<std::string>()] = *found;
        }
    }
    return selected;
}

nlohmann::json file_list(const Item& item) {
    return nlohmann::json::array({{
        {"index", "1"},
        {"path", file_path(item)},
        {"length", number(total_length(item))},
        {"completedLength", number(completed_length(item))},
        {"selected", "true"},
        {"uris", uri_list(item)},
    }});
}

nlohmann::json uri_list(const Item& item) {
    return nlohmann::json::array({{{"uri", item.url}, {"status", "used"}}});
}

}  // namespace orvex::rpc
