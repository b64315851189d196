#include "core/manager/manager_log.hpp"

#include <stdexcept>
#include <string>

#include "core/engine/link_redaction.hpp"
#include "core/log/log.hpp"

namespace orvex {

// Stands in the trace for an error whose text held a link: the original type's name, then its
// text with the links redacted.
class RedactedError : public std::runtime_error {
  public:
    RedactedError(const std::exception& original, const std::string& text)
        : std::runtime_error(demangled_name(typeid(original)) + ": " + text) {}
};

// The same, carrying the (redacted) error it was caused by.
class NestedRedactedError : public RedactedError, public std::nested_exception {
  public:
    using RedactedError::RedactedError;  // nests the error being handled when it is made
};

namespace {

const Logger& manager_logger() {
    static const Logger kLogger("orvexdm.manager");
    return kLogger;
}

// `error` itself when no text of it or of the errors nested in it holds a link; otherwise a copy
// of the chain with redacted texts.
std::exception_ptr redacted(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        const std::exception_ptr cause = nested != nullptr ? nested->nested_ptr() : nullptr;
        const std::exception_ptr redacted_cause = cause ? redacted(cause) : nullptr;
        const std::string text = redact_links_in(e.what());
        if (text == e.what() && redacted_cause == cause) {
            return error;
        }
        if (!redacted_cause) {
            return std::make_exception_ptr(RedactedError(e, text));
        }
        try {
            std::rethrow_exception(redacted_cause);
        } catch (...) {
            return std::make_exception_ptr(NestedRedactedError(e, text));
        }
    } catch (...) {
        return error;  // no text to look at
    }
}

}  // namespace

void manager_log_error(std::string_view message, std::exception_ptr error) {
    manager_logger().error(redact_links_in(message), error ? redacted(error) : nullptr);
}

void manager_log_warning(std::string_view message) {
    manager_logger().warning(redact_links_in(message));
}

}  // namespace orvex
