#include "core/i18n/i18n.hpp"

#include <algorithm>
#include <atomic>

#include "core/i18n/texts.hpp"
#include "core/utils/error_codes.hpp"
#include "core/utils/utf8.hpp"

namespace orvex::i18n {
namespace {

// Written by the GUI thread, read by background threads too (the update check).
std::atomic<Lang> current{Lang::ar};

constexpr std::size_t kDetailChars = 200;

std::string fill(std::string_view text, const std::vector<Named>& values) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t close = text.find('}', text.find('{', pos));
        if (close == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        // The innermost "{" before the "}", so "{{n}" still fills "{n}".
        const std::size_t open = text.rfind('{', close);
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const Named& v) { return v.name == name; });
        out.append(text.substr(pos, open - pos));
        out.append(value != values.end() ? std::string_view(value->value)
                                         : text.substr(open, close - open + 1));
        pos = close + 1;
    }
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::u32string chars = utf8_decode(text);
    if (chars.size() > count) {
        chars.resize(count);
    }
    return utf8_encode(chars);
}

}  // namespace

void set_lang(std::string_view code) {
    Lang next = Lang::ar;
    if (code == "en") {
        next = Lang::en;
    } else if (code == "fr") {
        next = Lang::fr;
    }
    current.store(next);
}

std::string_view lang() {
    switch (current.load()) {
        case Lang::en:
            return "en";
        case Lang::fr:
            return "fr";
        case Lang::ar:
            break;
    }
    return "ar";
}

std::string tr(std::string_view key, const std::vector<Named>& values) {
    const Text* row = find_text(key);
    if (row == nullptr) {
        return std::string(key);
    }
    return fill(text_in(*row, current.load()), values);
}

std::string error_text(std::string_view error) {
    if (error.empty()) {
        return {};
    }
    const std::size_t colon = error.find(':');
    const std::string_view code = error.substr(0, colon);
    const ErrorCode* row = error_codes::find(code);
    if (row != nullptr && !row->text_key.empty()) {
        return tr(row->text_key);
    }
    const std::string_view detail =
        colon == std::string_view::npos ? error : error.substr(colon + 1);
    return tr("err_other") + ": " + first_chars(detail, kDetailChars);
}

}  // namespace orvex::i18n
