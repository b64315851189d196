#pragma once
// One prepared SQLite statement with bound parameters. The caller holds the database's lock from
// preparing the statement until it is destroyed. Parameters are numbered from 1, columns from 0.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace orvex {

class Statement {
  public:
    // Throws DatabaseError when `sql` does not compile.
    Statement(sqlite3* db, std::string_view sql);

    // Binds integers (and bool), floating-point numbers, text, nullptr (NULL) and std::optional
    // of those (NULL when empty).
    template <class T>
    Statement& bind(int index, const T& value) {
        if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
            bind_null(index);
        } else if constexpr (requires {
                                 value.has_value();
                                 *value;
                             }) {
            if (value) {
                bind(index, *value);
            } else {
                bind_null(index);
            }
        } else if constexpr (std::is_integral_v<T>) {
            bind_int64(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            bind_double(index, static_cast<double>(value));
        } else {
            bind_text(index, std::string_view(value));
        }
        return *this;
    }

    // Binds the values to the parameters 1, 2, ... in order.
    template <class... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    // Throws DatabaseError.
    bool step();
    // Steps to the end, ignoring any rows.
    void run();
    // Makes the statement ready to run again; bindings stay.
    void reset();

    int column_count() const;
    bool column_is_null(int column) const;
    std::int64_t column_int64(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    std::optional<std::int64_t> column_optional_int64(int column) const;
    std::optional<double> column_optional_double(int column) const;
    std::optional<std::string> column_optional_text(int column) const;

  private:
    void bind_null(int index);
    void bind_int64(int index, std::int64_t value);
    void bind_double(int index, double value);
    void bind_text(int index, std::string_view value);
    void check(int result) const;

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace orvex
