#include "ui/common/texts.hpp"

#include "core/engine/errors.hpp"
#include "core/video/video_error.hpp"
#include "ui/common/run_bg.hpp"

namespace orvex::ui {

QString text_of(std::string_view key, const std::vector<i18n::Named>& values) {
    return QString::fromStdString(i18n::tr(key, values));
}

QString label_of(std::string_view key) {
    return text_of(key).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString error_sentence(const std::exception_ptr& error, const ErrorCode& fallback) {
    std::string code(fallback.code);
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        code = e.code();
    } catch (const VideoError& e) {
        code = e.code();
    } catch (...) {
    }
    return QString::fromStdString(i18n::error_text(code + ":" + error_message(error)));
}

}  // namespace orvex::ui
