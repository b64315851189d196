/*
 * Builds one ordered JSON row per item with the same keys in the same order, then renders all rows
 * as a JSON array or as CSV. write_history renders the whole text first and only then opens,
 * truncates and writes the file.
 */
#include "core/manager/history_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/utils/json_text.hpp"
#include "core/utils/posix_io.hpp"

namespace orvex {
namespace {

nlohmann::ordered_json row_of(const Item& item, const Clock& clock) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["id"] = item.id;
    row["name"] = item.filename;
    row["url"] = item.url;
    row["status"] = std::string(status_name(item.status));
    // An unknown size is written as 0, not left empty.
    row["size"] = item.size.value_or(0);
    row["folder"] = item.dest_dir;
    row["category"] = item.category;
    row["added"] = date_time_text(clock.local(item.added_at));
    // A completion time of 0 counts as none, so the column is empty, just as when it is absent.
    row["completed"] = item.completed_at && *item.completed_at != 0
                           ? date_time_text(clock.local(*item.completed_at))
                           : std::string();
    return row;
}

void append_csv_field(std::string& out, const std::string& field) {
    // Only fields holding a comma, quote, CR or LF are quoted, and each quote inside is doubled,
    // so a"b becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

std::string csv_text(const std::vector<nlohmann::ordered_json>& rows) {
    std::string out = "\xEF\xBB\xBF";
    // With no items the file is only the header line id.
    if (rows.empty()) {
        out += "id\r\n";
        return out;
    }
    bool first = true;
    // The header comes from the first row's keys, which fits every row because row_of always sets
    // the same keys in the same order.
    for (const auto& [key, value] : rows.front().items()) {
        if (!first) {
            out += ',';
        }
        first = false;
        append_csv_field(out, key);
    }
    out += "\r\n";
    for (const auto& row : rows) {
        first = true;
        for (const auto& [key, value] : row.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            // Strings go in as they are, while numbers are written as their JSON text, so id 12
            // gives 12.
            append_csv_field(out, value.is_string() ? value.get<std::string>() : value.dump());
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace

std::string history_text(const std::vector<Item>& items, std::string_view format,
                         const Clock& clock) {
    std::vector<nlohmann::ordered_json> rows;
    rows.reserve(items.size());
    for (const Item& item : items) {
        rows.push_back(row_of(item, clock));
    }
    if (format == "json") {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (auto& row : rows) {
            array.push_back(std::move(row));
        }
        return dump_json(array, {.ascii_only = false, .indent = 2});
    }
    return csv_text(rows);
}

std::int64_t write_history(const std::filesystem::path& path, const std::vector<Item>& items,
                           std::string_view format, const Clock& clock) {
    const std::string text = history_text(items, format, clock);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    // The descriptor is closed even after a failed write, and the write error is reported ahead of
    // any close error.
    int error = write_full(fd.get(), text.data(), text.size()).error;
    if (const int close_error = fd.close(); error == 0) {
        error = close_error;
    }
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), path.string());
    }
    return static_cast<std::int64_t>(items.size());
}

}  // namespace orvex
