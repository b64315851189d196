#pragma once
// The manager's records on "orvexdm.manager". Links in them, in the message and in the error's
// trace, are redacted as the engine's are (redact_link): a record says where a failure happened
// without the passwords and tokens that links carry.
#include <exception>
#include <string_view>

namespace orvex {

void manager_log_error(std::string_view message, std::exception_ptr error = nullptr);
void manager_log_warning(std::string_view message);

}  // namespace orvex
