#include "core/utils/charset.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/utils/utf8.hpp"

namespace orvex {
namespace {

// Lower case with "-" and blanks as "_", so "UTF-8", "utf_8" and "Utf 8" compare equal.
std::string normalized(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == ' ') {
            out += '_';
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The name comes from a remote header and reaches iconv_open, which reads module files named
// after it: accept only the characters charset names are made of.
bool plausible_charset_name(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    });
}

}  // namespace

void CharsetDecoder::IconvCloser::operator()(void* handle) const {
    iconv_close(static_cast<iconv_t>(handle));
}

CharsetDecoder CharsetDecoder::utf8() {
    return CharsetDecoder(Kind::utf8);
}

std::optional<CharsetDecoder> CharsetDecoder::open(std::string_view charset) {
    const std::string name = normalized(charset);
    if (is_one_of(name, {"utf_8", "utf8", "u8", "utf"})) {
        return CharsetDecoder(Kind::utf8);
    }
    if (is_one_of(name, {"iso_8859_1", "iso8859_1", "latin_1", "latin1", "latin", "l1",
                         "iso_ir_100", "csisolatin1", "cp819", "ibm819", "8859"})) {
        return CharsetDecoder(Kind::latin1);
    }
    if (!plausible_charset_name(charset)) {
        return std::nullopt;
    }
    const iconv_t handle = iconv_open("UTF-8", std::string(charset).c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    return CharsetDecoder(Kind::iconv, handle);
}

std::string CharsetDecoder::decode(std::string_view bytes) {
    switch (kind_) {
        case Kind::utf8:
            return utf8_encode(utf8_decode(bytes));
        case Kind::latin1: {
            std::string out;
            for (char c : bytes) {
                utf8_append(out, static_cast<unsigned char>(c));
            }
            return out;
        }
        case Kind::iconv:
            break;
    }
    return decode_iconv(bytes);
}

std::string CharsetDecoder::decode_iconv(std::string_view bytes) {
    const auto handle = static_cast<iconv_t>(iconv_.get());
    iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state

    std::string out;
    char buffer[1024];
    auto flush = [&](char* end) { out.append(buffer, end); };

    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = iconv(handle, &in, &in_left, &dst, &dst_left);
        const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
        flush(dst);
        if (error == 0 || error == E2BIG) {
            continue;
        }
        utf8_append(out, kReplacementChar);
        if (error == EILSEQ) {
            ++in;  // skip the byte that cannot start a character and go on after it
            --in_left;
        } else {
            break;  // EINVAL: the bytes end inside a character
        }
    }
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    iconv(handle, nullptr, nullptr, &dst, &dst_left);
    flush(dst);
    return out;
}

}  // namespace orvex
