#include "core/utils/file_names.hpp"

#include <algorithm>
#include <cctype>

#include "core/utils/charset.hpp"
#include "core/utils/companion_files.hpp"
#include "core/utils/utf8.hpp"

namespace orvex {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Each %XX becomes its byte; any other character, a lone "%" included, stays.
std::string unescape_to_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                            hex_value(text[i + 2]) >= 0;
        if (escape) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Escaped bytes are decoded per run of ASCII text, so that the bytes of one character written as
// consecutive escapes decode together while characters outside ASCII pass through unchanged.
std::string percent_decode_with(std::string_view text, CharsetDecoder& charset) {
    if (text.find('%') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool ascii = is_ascii(text[i]);
        std::size_t end = i;
        while (end < text.size() && is_ascii(text[end]) == ascii) {
            ++end;
        }
        const std::string_view run = text.substr(i, end - i);
        out += ascii ? charset.decode(unescape_to_bytes(run)) : std::string(run);
        i = end;
    }
    return out;
}

bool is_forbidden(char32_t c) {
    return c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' ||
           c == U'\\' || c == U'|' || c == U'?' || c == U'*';
}

// Characters that draw nothing but can change how a name reads: DEL and the C1 controls, the
// bidirectional controls ("\u202Efdp.exe" shows as "exe.pdf"), zero-width spaces and joiners of
// words, the soft hyphen, the byte-order mark and other invisible format characters. The
// zero-width non-joiner and joiner stay: Persian and Arabic names and emoji need them.
bool is_invisible(char32_t c) {
    return (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E || c == 0x200B ||
           c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::u32string_view trim_space(std::u32string_view s) {
    while (!s.empty() && is_unicode_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_unicode_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::u32string_view trim_char(std::u32string_view s, char32_t c) {
    while (!s.empty() && s.front() == c) {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == c) {
        s.remove_suffix(1);
    }
    return s;
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool is_device_name(std::string_view stem) {
    const std::string upper = upper_ascii(stem);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// Header text as code points: UTF-8 when it is valid, else ISO-8859-1 byte by byte.
std::u32string header_text(std::string_view value) {
    if (utf8_valid(value)) {
        return utf8_decode(value);
    }
    std::u32string out;
    for (char c : value) {
        out += static_cast<unsigned char>(c);
    }
    return out;
}

// Matches "filename" (any case) at `pos`, then optional white space, "=" and optional white
// space; returns the position after them.
std::optional<std::size_t> match_key(std::u32string_view v, std::size_t pos, bool extended) {
    static constexpr std::u32string_view kKey = U"filename";
    if (v.size() - pos < kKey.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < kKey.size(); ++k) {
        char32_t c = v[pos + k];
        if (c >= U'A' && c <= U'Z') {
            c += U'a' - U'A';
        }
        if (c != kKey[k]) {
            return std::nullopt;
        }
    }
    std::size_t i = pos + kKey.size();
    if (extended) {
        if (i >= v.size() || v[i] != U'*') {
            return std::nullopt;
        }
        ++i;
    }
    while (i < v.size() && is_unicode_space(v[i])) {
        ++i;
    }
    if (i >= v.size() || v[i] != U'=') {
        return std::nullopt;
    }
    ++i;
    while (i < v.size() && is_unicode_space(v[i])) {
        ++i;
    }
    return i;
}

struct Extended {
    std::u32string charset;
    std::u32string value;
};

// filename*=charset'language'value, with a value of at least one character before ";" or the end.
std::optional<Extended> match_extended(std::u32string_view v, std::size_t pos) {
    const auto start = match_key(v, pos, true);
    if (!start) {
        return std::nullopt;
    }
    const std::size_t charset_end = v.find(U'\'', *start);
    if (charset_end == std::u32string_view::npos) {
        return std::nullopt;
    }
    const std::size_t language_end = v.find(U'\'', charset_end + 1);
    if (language_end == std::u32string_view::npos) {
        return std::nullopt;
    }
    const std::size_t value_start = language_end + 1;
    const std::size_t value_end = std::min(v.find(U';', value_start), v.size());
    if (value_end == value_start) {
        return std::nullopt;
    }
    return Extended{std::u32string(v.substr(*start, charset_end - *start)),
                    std::u32string(v.substr(value_start, value_end - value_start))};
}

// filename="text" with at least one character and no quotation mark inside.
std::optional<std::u32string> match_quoted(std::u32string_view v, std::size_t pos) {
    const auto start = match_key(v, pos, false);
    if (!start || *start >= v.size() || v[*start] != U'"') {
        return std::nullopt;
    }
    const std::size_t close = v.find(U'"', *start + 1);
    if (close == std::u32string_view::npos || close == *start + 1) {
        return std::nullopt;
    }
    return std::u32string(v.substr(*start + 1, close - *start - 1));
}

// filename=text, with at least one character before ";" or the end. White space after "=" counts
// as that character when nothing else stands there.
std::optional<std::u32string> match_bare(std::u32string_view v, std::size_t pos) {
    const auto start = match_key(v, pos, false);
    if (!start) {
        return std::nullopt;
    }
    const std::size_t end = std::min(v.find(U';', *start), v.size());
    if (end == *start && !is_unicode_space(v[*start - 1])) {
        return std::nullopt;
    }
    return std::u32string(v.substr(*start, end - *start));
}

// The first position, from the left, where `match` succeeds.
template <typename Match>
auto search(std::u32string_view v, Match match) -> decltype(match(v, 0)) {
    for (std::size_t pos = 0; pos < v.size(); ++pos) {
        if (auto found = match(v, pos)) {
            return found;
        }
    }
    return std::nullopt;
}

// A UTF-8 name that arrived as raw header bytes read as ISO-8859-1 is turned back into UTF-8.
std::u32string repair_latin1(std::u32string text) {
    if (std::any_of(text.begin(), text.end(), [](char32_t c) { return c > 0xFF; })) {
        return text;
    }
    std::string bytes;
    for (char32_t c : text) {
        bytes += static_cast<char>(c);
    }
    return utf8_valid(bytes) ? utf8_decode(bytes) : text;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           upper_ascii(text.substr(text.size() - suffix.size())) == upper_ascii(suffix);
}

// "a.txt.orvexpart" would be the part file of a download of "a.txt" (its metadata or the
// metadata's copy likewise): the suffix's dot becomes "_", as a forbidden character does. Letter
// case is ignored, for file systems that ignore it. The length stays as it is.
std::string without_companion_suffix(std::string name) {
    for (const std::string_view suffix : kCompanionSuffixes) {
        if (ends_with_ignoring_case(name, suffix)) {
            name[name.size() - suffix.size()] = '_';
            break;
        }
    }
    return name;
}

std::string decode_extended(const Extended& found) {
    std::u32string_view charset_name = trim_space(found.charset);
    const std::string charset = charset_name.empty() ? "utf-8" : utf8_encode(charset_name);
    const std::u32string_view value = trim_char(trim_space(found.value), U'"');
    std::optional<CharsetDecoder> decoder = CharsetDecoder::open(charset);
    if (!decoder) {
        decoder = CharsetDecoder::utf8();
    }
    return percent_decode_with(utf8_encode(value), *decoder);
}

}  // namespace

NameParts split_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find_first_not_of('.') >= dot) {
        return {std::string(name), {}};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string percent_decode(std::string_view text) {
    CharsetDecoder utf8 = CharsetDecoder::utf8();
    return percent_decode_with(text, utf8);
}

std::string sanitize_filename(std::optional<std::string> name, std::string default_name) {
    std::u32string text = utf8_decode(percent_decode(name.value_or("")));
    std::erase_if(text, is_invisible);
    std::replace_if(text.begin(), text.end(), is_forbidden, U'_');

    const std::u32string_view trimmed = trim_char(trim_space(text), U'.');
    std::u32string collapsed;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (!is_unicode_space(trimmed[i])) {
            collapsed += trimmed[i];
        } else if (i == 0 || !is_unicode_space(trimmed[i - 1])) {
            collapsed += U' ';
        }
    }

    NameParts parts = split_name(collapsed.empty() ? default_name : utf8_encode(collapsed));
    if (is_device_name(parts.stem)) {
        parts.stem.insert(0, "_");
    }
    std::u32string stem = utf8_decode(parts.stem);
    std::u32string extension = utf8_decode(parts.extension);
    // An extension that alone breaks a limit is no real extension: the cut takes the whole name.
    if (extension.size() > kMaxNameLength || parts.extension.size() > kMaxNameBytes) {
        stem += extension;
        extension.clear();
    }
    if (stem.size() + extension.size() > kMaxNameLength) {
        stem.resize(kMaxNameLength - extension.size());
    }
    const std::string extension_text = utf8_encode(extension);
    std::string stem_text = utf8_encode(stem);
    while (stem_text.size() + extension_text.size() > kMaxNameBytes) {
        stem.pop_back();
        stem_text = utf8_encode(stem);
    }
    return without_companion_suffix(stem_text + extension_text);
}

std::optional<std::string> filename_from_content_disposition(std::optional<std::string> value) {
    if (!value || value->empty()) {
        return std::nullopt;
    }
    const std::u32string text = header_text(*value);
    if (const auto extended = search(text, match_extended)) {
        return decode_extended(*extended);
    }
    auto plain = search(text, match_quoted);
    if (!plain) {
        plain = search(text, match_bare);
    }
    if (!plain) {
        return std::nullopt;
    }
    return utf8_encode(repair_latin1(std::u32string(trim_space(*plain))));
}

std::string filename_from_url(std::string_view url) {
    // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const std::size_t colon = url.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(url[0])) &&
        std::all_of(url.begin(), url.begin() + colon, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        url.remove_prefix(colon + 1);
    }
    if (url.starts_with("//")) {
        url.remove_prefix(std::min(url.find_first_of("/?#", 2), url.size()));
    }
    url = url.substr(0, url.find_first_of("?#"));

    const std::string path = utf8_encode(utf8_decode(percent_decode(url)));
    std::string last;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            last = segment;
        }
        start = end + 1;
    }
    return last.empty() ? "download" : last;
}

}  // namespace orvex
