#include "core/manager/download_rows.hpp"

#include "core/db/database.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/utils/json_text.hpp"

namespace orvex {
namespace {

constexpr const char* SELECT_ALL =
    "SELECT id, kind, url, filename, dest_dir, path, size, downloaded, status, error, "
    "connections, category, added_at, completed_at, scheduled_at, queue_order, sha256, extra "
    "FROM downloads ORDER BY id";

constexpr const char* INSERT =
    "INSERT INTO downloads (kind, url, filename, dest_dir, path, size, downloaded, status, "
    "error, connections, category, added_at, completed_at, scheduled_at, queue_order, sha256, "
    "extra) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* DELETE = "DELETE FROM downloads WHERE id = ?";

constexpr const char* UPDATE =
    "UPDATE downloads SET kind = ?, url = ?, filename = ?, dest_dir = ?, path = ?, size = ?, "
    "downloaded = ?, status = ?, error = ?, connections = ?, category = ?, added_at = ?, "
    "completed_at = ?, scheduled_at = ?, queue_order = ?, sha256 = ?, extra = ? WHERE id = ?";

nlohmann::json parse_extra(const std::string& text) {
    if (text.empty()) {
        return nlohmann::json::object();
    }
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

Item row_to_item(const Statement& row, CookieSeal& seal) {
    Item item;
    item.id = row.column_int64(0);
    item.kind = row.column_text(1);
    item.url = row.column_text(2);
    item.filename = row.column_text(3);
    item.dest_dir = row.column_text(4);
    item.path = row.column_text(5);
    item.size = row.column_optional_int64(6);
    item.downloaded = row.column_int64(7);
    item.status = parse_status(row.column_text(8)).value_or(Status::paused);
    item.error = row.column_text(9);
    item.connections = static_cast<int>(row.column_int64(10));
    item.category = row.column_text(11);
    item.added_at = row.column_double(12);
    item.completed_at = row.column_optional_double(13);
    item.scheduled_at = row.column_optional_double(14);
    item.queue_order = row.column_int64(15);
    item.sha256 = row.column_text(16);
    item.extra = seal.open_extra(parse_extra(row.column_text(17)));
    return item;
}

// Binds the seventeen stored columns after id, in table order, from parameter 1.
void bind_fields(Statement& st, const Item& item, const std::string& extra_text) {
    st.bind_all(item.kind, item.url, item.filename, item.dest_dir, item.path, item.size,
                item.downloaded, status_name(item.status), item.error, item.connections,
                item.category, item.added_at, item.completed_at, item.scheduled_at,
                item.queue_order, item.sha256, extra_text);
}

}  // namespace

std::string stored_extra_text(CookieSeal& seal, const nlohmann::json& extra) {
    return dump_json(nlohmann::ordered_json(seal.seal_extra(extra)), {.ascii_only = false});
}

std::vector<Item> load_download_rows(Database& db, CookieSeal& seal) {
    std::lock_guard guard(db.lock());
    std::vector<Item> items;
    Statement st = db.prepare(SELECT_ALL);
    while (st.step()) {
        items.push_back(row_to_item(st, seal));
    }
    return items;
}

std::int64_t insert_download_row(Database& db, CookieSeal& seal, const Item& item) {
    const std::string extra_text = stored_extra_text(seal, item.extra);
    Transaction tx(db);
    Statement& st = db.cached(INSERT);
    bind_fields(st, item, extra_text);
    st.run();
    const std::int64_t id = db.last_insert_rowid();
    tx.commit();
    return id;
}

bool update_download_row(Database& db, CookieSeal& seal, const Item& item) {
    const std::string extra_text = stored_extra_text(seal, item.extra);
    Transaction tx(db);
    Statement& st = db.cached(UPDATE);
    bind_fields(st, item, extra_text);
    st.bind(18, item.id);
    st.run();
    const bool found = db.changes() > 0;
    tx.commit();
    return found;
}

void delete_download_row(Database& db, std::int64_t id) {
    Transaction tx(db);
    db.cached(DELETE).bind(1, id).run();
    tx.commit();
}

void write_download_rows(Database& db, CookieSeal& seal, std::map<std::int64_t, Item>& saves,
                         std::set<std::int64_t>& deletes) {
    if (saves.empty() && deletes.empty()) {
        return;
    }
    try {
        Transaction tx(db);
        for (std::int64_t id : deletes) {
            delete_download_row(db, id);
        }
        for (const auto& [id, item] : saves) {
            update_download_row(db, seal, item);
        }
        tx.commit();
        saves.clear();
        deletes.clear();
        return;
    } catch (...) {
    }
    std::exception_ptr first;
    const auto attempt = [&first](auto write) {
        try {
            write();
            return true;
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
            return false;
        }
    };
    std::erase_if(deletes,
                  [&](std::int64_t id) { return attempt([&] { delete_download_row(db, id); }); });
    std::erase_if(saves, [&](const auto& entry) {
        return attempt([&] { update_download_row(db, seal, entry.second); });
    });
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace orvex
