#include "ui/main_window/context_entries.hpp"

namespace orvex::ui {

std::vector<std::string_view> context_entries(const Item& first) {
    const Status s = first.status;
    std::vector<std::string_view> keys;
    if (s == Status::completed) {
        keys.push_back("open_file");
    }
    if (s == Status::paused || s == Status::queued || s == Status::error) {
        keys.push_back(s == Status::error ? "retry" : "resume");
    }
    if (s == Status::downloading || s == Status::queued) {
        keys.push_back("pause");
    }
    if (s == Status::error && first.error.starts_with("link")) {
        keys.push_back("refresh_link");
    }
    keys.push_back("open_folder");
    keys.push_back("copy_link");
    if (s != Status::completed && first.kind == ItemKind::http) {
        keys.push_back("limits");
    }
    if (s != Status::completed) {
        keys.push_back("open_when_done");
        keys.push_back("move_up");
        keys.push_back("move_down");
    }
    keys.push_back("");
    keys.push_back(s == Status::completed ? "remove" : "cancel_dl");
    if (s == Status::completed) {
        keys.push_back("delete_with_file");
    }
    return keys;
}

}  // namespace orvex::ui
