#pragma once
// The interface texts and error messages as QString, for every window and dialog.
#include <exception>
#include <string_view>
#include <vector>

#include <QString>

#include "core/i18n/i18n.hpp"
#include "core/utils/error_codes.hpp"

namespace orvex::ui {

// i18n::tr of `key` as a QString.
QString text_of(std::string_view key, const std::vector<i18n::Named>& values = {});

// text_of for a button, tab, check box or form label, where "&" would mark a shortcut key.
QString label_of(std::string_view key);

// i18n::error_text of "code:message" for a failure, where the code is the failure's own (engine
// and video errors) or the code of `fallback` for any other failure.
QString error_sentence(const std::exception_ptr& error, const ErrorCode& fallback);

}  // namespace orvex::ui
