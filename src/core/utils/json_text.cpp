#include "core/utils/json_text.hpp"

#include <cstdio>

#include "core/utils/utf8.hpp"

namespace orvex {
namespace {

void append_escape(std::string& out, char32_t unit) {
    char buf[16];  // room for any unsigned value, so -Wformat-truncation stays quiet
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
    out += buf;
}

void write_string(std::string& out, const std::string& text, bool ascii_only) {
    out += '"';
    for (char32_t cp : utf8_decode(text)) {
        switch (cp) {
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\b':
                out += "\\b";
                continue;
            case U'\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp < 0x20 || (ascii_only && cp >= 0x7f)) {
            if (cp > 0xffff) {
                const char32_t v = cp - 0x10000;
                append_escape(out, 0xd800 + (v >> 10));
                append_escape(out, 0xdc00 + (v & 0x3ff));
            } else {
                append_escape(out, cp);
            }
        } else {
            utf8_append(out, cp);
        }
    }
    out += '"';
}

void write_newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void write_value(std::string& out, const nlohmann::ordered_json& value, const JsonStyle& style,
                 int depth) {
    const bool pretty = style.indent > 0;
    const char* separator = pretty ? "," : ", ";
    if (value.is_object() && !value.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) {
                out += separator;
            }
            first = false;
            if (pretty) {
                write_newline(out, style.indent, depth + 1);
            }
            write_string(out, key, style.ascii_only);
            out += ": ";
            write_value(out, item, style, depth + 1);
        }
        if (pretty) {
            write_newline(out, style.indent, depth);
        }
        out += '}';
    } else if (value.is_array() && !value.empty()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                out += separator;
            }
            first = false;
            if (pretty) {
                write_newline(out, style.indent, depth + 1);
            }
            write_value(out, item, style, depth + 1);
        }
        if (pretty) {
            write_newline(out, style.indent, depth);
        }
        out += ']';
    } else if (value.is_string()) {
        write_string(out, value.get_ref<const std::string&>(), style.ascii_only);
    } else {
        // Scalars and empty containers: nlohmann writes them as Python's json does
        // (shortest round-trip floats, "100.0", "1e+16", "{}", "[]").
        out += value.dump();
    }
}

}  // namespace

std::string dump_json(const nlohmann::ordered_json& value, JsonStyle style) {
    std::string out;
    write_value(out, value, style, 0);
    return out;
}

}  // namespace orvex
