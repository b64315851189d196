#include "ui/main_window/removal_question.hpp"

#include <algorithm>

#include "core/utils/format.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/texts.hpp"

namespace orvex::ui {
namespace {

// What of a download is on the disk: the whole file once finished, else the bytes fetched so far.
std::int64_t bytes_on_disk(const Item& item) {
    if (item.status == Status::completed && item.size && *item.size > 0) {
        return *item.size;
    }
    return item.downloaded;
}

// The text of `key` + "_one" for one download, else of `key` + "_many" with the count.
QString counted(std::string_view key, std::size_t n, std::vector<i18n::Named> values = {}) {
    values.emplace_back("n", n);
    return text_of(std::string(key) + (n == 1 ? "_one" : "_many"), values);
}

}  // namespace

QString removal_question(const std::vector<Item>& items, bool with_files) {
    const std::size_t n = items.size();
    if (with_files) {
        std::int64_t bytes = 0;
        for (const Item& item : items) {
            bytes += bytes_on_disk(item);
        }
        const QString size = ltr(QString::fromStdString(fmt_size(static_cast<double>(bytes))));
        return counted("delete_files", n, {{"size", size.toStdString()}});
    }
    const auto finished =
        static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const Item& item) {
            return item.status == Status::completed;
        }));
    if (finished == n) {
        return counted("remove_done", n);
    }
    if (finished == 0) {
        return counted("cancel", n);
    }
    return text_of("remove_mixed", {{"n", n}});
}

}  // namespace orvex::ui
