/*
 * Maps Item to rows of the downloads table and back. Every column's name, binding and reading come
 * from kColumns, and the SELECT, INSERT and UPDATE texts are built from it, so parameter indexes
 * and result columns follow its order. `extra` is sealed into text when written and opened once a
 * row is read. write_download_rows batches deletes and updates in one transaction and, when the
 * batch throws, retries each row alone.
 */
#include "core/manager/download_rows.hpp"

#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/db/database.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/utils/json_text.hpp"

namespace orvex {
namespace {

// A row as it is written: the item, with its `extra` already turned into the stored text.
struct RowOut {
    // References only: a RowOut exists just for one bind_fields call, while its item and text are
    // alive.
    const Item& item;
    const std::string& extra_text;
};

// One stored column after id: its name, how its value is bound and how it is read back.
struct Column {
    std::string_view name;
    // Captureless lambdas convert to these pointers; bind fills parameter `index`, read takes
    // result column `column`.
    void (*bind)(Statement& st, int index, const RowOut& row);
    void (*read)(const Statement& st, int column, Item& item);
};

template <class T>
T read_value(const Statement& st, int column) {
    // The reader is picked at compile time; the optional types are tested before the
    // floating-point case, and any other type is read as a 64-bit integer and converted with
    // static_cast.
    if constexpr (std::is_same_v<T, std::string>) {
        return st.column_text(column);
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
        return st.column_optional_int64(column);
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        return st.column_optional_double(column);
    } else if constexpr (std::is_floating_point_v<T>) {
        return st.column_double(column);
    } else {
        return static_cast<T>(st.column_int64(column));
    }
}

// A column that holds one member of Item as it is.
template <auto Member>
constexpr Column plain(std::string_view name) {
    using Value = std::remove_cvref_t<decltype(std::declval<Item&>().*Member)>;
    // Value is the member's type with const and reference removed, so read_value chooses the
    // matching reader; binding uses the Statement::bind overload for that type.
    return {name,
            [](Statement& st, int index, const RowOut& row) { st.bind(index, row.item.*Member); },
            [](const Statement& st, int column, Item& item) {
                item.*Member = read_value<Value>(st, column);
            }};
}

nlohmann::json parse_extra(const std::string& text) {
    if (text.empty()) {
        return nlohmann::json::object();
    }
    // Parsing without exceptions yields a discarded value on malformed text; that, like valid
    // non-object JSON such as [1], becomes an empty object.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

// The seventeen columns in table order: the one place that says which field goes where.
const Column kColumns[] = {
    // A kind this program does not know runs as the engine always ran it: as an HTTP download.
    {"kind",
     [](Statement& st, int index, const RowOut& row) { st.bind(index, kind_name(row.item.kind)); },
     [](const Statement& st, int column, Item& item) {
         item.kind = parse_kind(st.column_text(column)).value_or(ItemKind::http);
     }},
    plain<&Item::url>("url"),
    plain<&Item::filename>("filename"),
    plain<&Item::dest_dir>("dest_dir"),
    plain<&Item::path>("path"),
    plain<&Item::size>("size"),
    plain<&Item::downloaded>("downloaded"),
    {"status",
     [](Statement& st, int index, const RowOut& row) {
         st.bind(index, status_name(row.item.status));
     },
     [](const Statement& st, int column, Item& item) {
         item.status = parse_status(st.column_text(column)).value_or(Status::paused);
     }},
    plain<&Item::error>("error"),
    plain<&Item::connections>("connections"),
    plain<&Item::category>("category"),
    plain<&Item::added_at>("added_at"),
    plain<&Item::completed_at>("completed_at"),
    plain<&Item::scheduled_at>("scheduled_at"),
    plain<&Item::queue_order>("queue_order"),
    plain<&Item::sha256>("sha256"),
    // Cookies are opened by the caller, which holds the seal.
    {"extra", [](Statement& st, int index, const RowOut& row) { st.bind(index, row.extra_text); },
     [](const Statement& st, int column, Item& item) {
         item.extra = parse_extra(st.column_text(column));
     }},
};

// Seventeen columns take parameters 1 to 17, so the id in UPDATE's WHERE clause is parameter 18.
constexpr int kIdParameter = static_cast<int>(std::size(kColumns)) + 1;

// The column names, ", " between them, each followed by `after_each`.
std::string column_list(std::string_view after_each = "") {
    std::string out;
    for (const Column& column : kColumns) {
        if (!out.empty()) {
            out += ", ";
        }
        // For example column_list() gives "kind, url, ..." and column_list(" = ?") gives "kind =
        // ?, url = ?, ...".
        out.append(column.name).append(after_each);
    }
    return out;
}

const std::string& select_all_sql() {
    // Built once, on first use; id comes first, so row_to_item reads it at column 0 and the fields
    // from 1.
    static const std::string kSql = "SELECT id, " + column_list() + " FROM downloads ORDER BY id";
    return kSql;
}

const std::string& insert_sql() {
    // One mark per column; id is not listed, so the database assigns it.
    static const std::string kSql = [] {
        std::string marks;
        for (std::size_t i = 0; i < std::size(kColumns); ++i) {
            marks += i == 0 ? "?" : ", ?";
        }
        return "INSERT INTO downloads (" + column_list() + ") VALUES (" + marks + ")";
    }();
    return kSql;
}

const std::string& update_sql() {
    static const std::string kSql = "UPDATE downloads SET " + column_list(" = ?") + " WHERE id = ?";
    return kSql;
}

constexpr const char* kDeleteSql = "DELETE FROM downloads WHERE id = ?";

Item row_to_item(const Statement& row, CookieSeal& seal) {
    Item item;
    item.id = row.column_int64(0);
    int column = 1;
    for (const Column& c : kColumns) {
        c.read(row, column++, item);
    }
    // The columns gave `extra` as stored, with sealed values; it is opened only after every column
    // is read.
    item.extra = seal.open_extra(item.extra);
    return item;
}

// Binds the stored columns after id, in table order, from parameter 1.
void bind_fields(Statement& st, const Item& item, const std::string& extra_text) {
    const RowOut row{item, extra_text};
    int index = 1;
    for (const Column& c : kColumns) {
        c.bind(st, index++, row);
    }
}

}  // namespace

std::string stored_extra_text(CookieSeal& seal, const nlohmann::json& extra) {
    return dump_json(nlohmann::ordered_json(seal.seal_extra(extra)), {.ascii_only = false});
}

std::vector<Item> load_download_rows(Database& db, CookieSeal& seal) {
    std::lock_guard guard(db.lock());
    std::vector<Item> items;
    Statement st = db.prepare(select_all_sql());
    while (st.step()) {
        items.push_back(row_to_item(st, seal));
    }
    return items;
}

std::int64_t insert_download_row(Database& db, CookieSeal& seal, const Item& item) {
    // Sealing runs before the transaction opens, so a seal that throws (an unreadable key file)
    // writes nothing to the table.
    const std::string extra_text = stored_extra_text(seal, item.extra);
    Transaction tx(db);
    Statement& st = db.cached(insert_sql());
    bind_fields(st, item, extra_text);
    st.run();
    const std::int64_t id = db.last_insert_rowid();
    tx.commit();
    return id;
}

bool update_download_row(Database& db, CookieSeal& seal, const Item& item) {
    const std::string extra_text = stored_extra_text(seal, item.extra);
    Transaction tx(db);
    Statement& st = db.cached(update_sql());
    bind_fields(st, item, extra_text);
    // The fields took parameters 1 to 17; the id fills the WHERE clause's parameter.
    st.bind(kIdParameter, item.id);
    st.run();
    const bool found = db.changes() > 0;
    tx.commit();
    return found;
}

void delete_download_row(Database& db, std::int64_t id) {
    Transaction tx(db);
    db.cached(kDeleteSql).bind(1, id).run();
    tx.commit();
}

void write_download_rows(Database& db, CookieSeal& seal, std::map<std::int64_t, Item>& saves,
                         std::set<std::int64_t>& deletes) {
    if (saves.empty() && deletes.empty()) {
        return;
    }
    try {
        // Each per-row call below opens its own Transaction inside this one.
        Transaction tx(db);
        for (std::int64_t id : deletes) {
            delete_download_row(db, id);
        }
        for (const auto& [id, item] : saves) {
            // A false result (row gone) is not an error: the entry still counts as written and is
            // cleared.
            update_download_row(db, seal, item);
        }
        tx.commit();
        // Cleared only once commit has returned; a throw anywhere above, commit included, leaves
        // both as given for the retries below.
        saves.clear();
        deletes.clear();
        return;
    } catch (...) {
    }
    // The batch's own error is dropped; the first per-row error is the one thrown.
    std::exception_ptr first;
    // True removes the entry from its container. For example deletes {4, 9} where 9 fails: 4 is
    // erased, 9 stays, and first holds 9's error.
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
    // Thrown only after every remaining row has been tried once.
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace orvex
