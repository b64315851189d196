// The window's per-download actions: the toolbar's, the context menu's and the dialogs it opens.
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include "core/log/log.hpp"
#include "core/manager/credentials.hpp"
#include "core/manager/manager.hpp"
#include "ui/about/about_dialog.hpp"
#include "ui/common/folder_text.hpp"
#include "ui/common/run_bg.hpp"
#include "ui/common/texts.hpp"
#include "ui/dialogs/add_dialog.hpp"
#include "ui/dialogs/limits_dialog.hpp"
#include "ui/dialogs/new_link_dialog.hpp"
#include "ui/dialogs/settings_dialog.hpp"
#include "ui/dialogs/sign_in_dialog.hpp"
#include "ui/dialogs/video_dialog.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/downloads_table/sort_proxy.hpp"
#include "ui/main_window/context_entries.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/main_window/removal_question.hpp"
#include "ui/main_window/shortcuts.hpp"
#include "ui/main_window/ui_text.hpp"

namespace orvex::ui {
namespace {

namespace fs = std::filesystem;

}  // namespace

void MainWindow::guarded(std::string_view title_key, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        program_log().error(std::string(title_key) + " failed", std::current_exception());
        prompts_.warning(this, text_of(title_key), qs(error.what()));
    }
}

std::vector<Item> MainWindow::selected() const {
    std::vector<Item> items;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
        items.push_back(sorted_->item_at(index));
    }
    return items;
}

void MainWindow::each(const std::function<void(std::int64_t)>& operation) {
    for (const Item& item : selected()) {
        operation(item.id);
    }
}

void MainWindow::add_url(const QString& url, const std::map<std::string, std::string>& headers,
                         const QString& filename) {
    AddDialog dialog(manager_, this, url, headers, filename);
    dialog.setLayoutDirection(layoutDirection());
    if (dialog.exec() == QDialog::Accepted) {
        refresh(true);
    }
}

void MainWindow::add_video(const QString& url) {
    VideoDialog dialog(manager_, this, url);
    dialog.setLayoutDirection(layoutDirection());
    if (dialog.exec() == QDialog::Accepted) {
        refresh(true);
    }
}

void MainWindow::open_settings() {
    SettingsDialog dialog(manager_, this, desktop_, prompts_);
    dialog.setLayoutDirection(layoutDirection());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (dialog.changed_look() && on_restyle_) {
        on_restyle_();
    }
    Q_EMIT settings_saved();
}

void MainWindow::about() {
    // Parented to the window and not deleted on close: an update check still running when the
    // user closes it reports into it.
    auto* dialog = new AboutDialog(manager_, this, update_, prompts_);
    dialog->setLayoutDirection(layoutDirection());
    dialog->exec();
}

void MainWindow::remove_selected() {
    remove(false);
}

void MainWindow::delete_with_files() {
    remove(true);
}

void MainWindow::remove(bool with_files) {
    const std::vector<Item> items = selected();
    if (items.empty()) {
        return;
    }
    if (!prompts_.question(this, text_of(with_files ? "delete_with_file" : "remove"),
                           removal_question(items, with_files))) {
        return;
    }
    std::vector<std::int64_t> ids;
    for (const Item& item : items) {
        ids.push_back(item.id);
    }
    guarded(with_files ? "delete_with_file" : "remove", [&] { manager_.remove(ids, with_files); });
    refresh(true);
}

void MainWindow::remove_completed() {
    std::vector<Item> finished;
    for (Item& item : manager_.snapshot()) {
        if (item.status == Status::completed) {
            finished.push_back(std::move(item));
        }
    }
    if (finished.empty() ||
        !prompts_.question(this, text_of("remove_completed"), removal_question(finished, false))) {
        return;
    }
    std::vector<std::int64_t> ids;
    for (const Item& item : finished) {
        ids.push_back(item.id);
    }
    guarded("remove_completed", [&] { manager_.remove(ids, false); });
    refresh(true);
}

void MainWindow::open_file() {
    const std::vector<Item> items = selected();
    if (items.empty() || items.front().status != Status::completed) {
        return;
    }
    const fs::path path = items.front().path;
    if (path.empty()) {
        prompts_.information(this, text_of("open_file"), text_of("file_missing"));
        return;
    }
    file_check_ = run_bg(
        [path] {
            std::error_code ignored;
            return fs::exists(path, ignored);
        },
        this,
        [this, path](const BgOutcome<bool>& exists) {
            if (!exists.result.value_or(false)) {
                prompts_.information(this, text_of("open_file"), text_of("file_missing"));
                return;
            }
            guarded("open_file", [&] { desktop_.open_file(path); });
        });
}

void MainWindow::open_folder() {
    const std::vector<Item> items = selected();
    if (items.empty()) {
        guarded("open_folder", [&] {
            desktop_.open_folder(fs::path(setting_text(manager_, "default_dir")), false);
        });
        return;
    }
    const fs::path path = items.front().path;
    const fs::path dest_dir = items.front().dest_dir;
    folder_check_ = run_bg(
        [path] {
            std::error_code ignored;
            return !path.empty() && fs::exists(path, ignored);
        },
        this,
        [this, path, dest_dir](const BgOutcome<bool>& exists) {
            guarded("open_folder", [&] {
                desktop_.open_folder(exists.result.value_or(false) ? path : dest_dir, true);
            });
        });
}

void MainWindow::refresh_link(const Item& item) {
    if (link_refreshes_.contains(item.id)) {
        return;  // its outcome is still to come
    }
    const std::optional<NewLink> answer = ask_new_link(this, item.url);
    if (!answer || link_refreshes_.contains(item.id)) {
        return;
    }
    // The manager probes the new link, which can take up to 45 s: never on the GUI thread. It
    // checks the item again in the same hold that changes it. Each item keeps its own handle, so
    // a refresh of another item never drops this one's outcome.
    Manager* manager = &manager_;
    const std::int64_t id = item.id;
    const QString name = QString::fromStdString(item.filename);
    auto call = run_bg(
        [manager, id, answer] { manager->update_url(id, answer->url, answer->keep_site_headers); },
        this,
        [this, id, name](const BgOutcome<void>& outcome) {
            link_refreshes_.erase(id);
            show_link_refreshes();
            if (outcome.error) {
                // Several may run: the box says which download it is about.
                prompts_.warning(this, text_of("refresh_link"),
                                 name + QLatin1Char('\n') + qs(outcome.message()));
            }
            refresh(true);
        });
    link_refreshes_[id] = LinkRefresh{std::move(call), name};
    show_link_refreshes();
}

void MainWindow::ask_sign_in_for(const Item& item) {
    sign_in_asks_.push_back(item);
    if (asking_sign_in_) {
        return;
    }
    asking_sign_in_ = true;
    while (!sign_in_asks_.empty()) {
        const Item failed = sign_in_asks_.front();
        sign_in_asks_.pop_front();
        const std::optional<SignInAnswer> answer =
            ask_sign_in(this, failed.filename, credentials_user(failed.extra.get()));
        if (answer) {
            guarded("retry", [&] {
                manager_.set_credentials(failed.id, answer->user, answer->password);
                manager_.resume(failed.id);
            });
        }
    }
    asking_sign_in_ = false;
    refresh(true);
}

void MainWindow::show_link_refreshes() {
    QStringList names;
    for (const auto& [id, running] : link_refreshes_) {
        names.push_back(running.name);
    }
    lbl_link_refresh_->setText(names.isEmpty() ? QString()
                                               : text_of("checking_links") + QStringLiteral(": ") +
                                                     names.join(QStringLiteral(", ")));
    lbl_link_refresh_->setVisible(!names.isEmpty());
}

bool MainWindow::whole_queue_shown() const {
    return sorted_->in_queue_order() && filter_key_ == FilterKey{"status", "all"} &&
           search_->text().trimmed().isEmpty();
}

void MainWindow::change_limits() {
    std::vector<std::int64_t> ids;
    for (const Item& item : selected()) {
        if (item.kind == ItemKind::http && item.status != Status::completed) {
            ids.push_back(item.id);
        }
    }
    if (ids.empty()) {
        return;
    }
    LimitsDialog dialog(manager_, std::move(ids), this, prompts_);
    dialog.setLayoutDirection(layoutDirection());
    if (dialog.exec() == QDialog::Accepted) {
        refresh(true);
    }
}

void MainWindow::copy_links() {
    QStringList links;
    for (const Item& item : selected()) {
        links.push_back(QString::fromStdString(item.url));
    }
    QApplication::clipboard()->setText(links.join(QLatin1Char('\n')));
}

void MainWindow::context_menu(const QPoint& position) {
    const std::vector<Item> items = selected();
    if (items.empty()) {
        return;
    }
    const Item first = items.front();
    QMenu menu(this);
    for (std::string_view key : context_entries(first)) {
        if (key.empty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(text_of(key));
        action->setObjectName(qs(key));
        show_keys_in_menu(*action, key == "cancel_dl" ? "remove" : key);
        if (key == "open_file") {
            connect(action, &QAction::triggered, this, [this] { open_file(); });
        } else if (key == "resume" || key == "retry") {
            connect(action, &QAction::triggered, this, [this, key] {
                guarded(key, [this] { each([this](std::int64_t id) { manager_.resume(id); }); });
            });
        } else if (key == "pause") {
            connect(action, &QAction::triggered, this, [this] {
                guarded("pause", [this] { each([this](std::int64_t id) { manager_.pause(id); }); });
            });
        } else if (key == "refresh_link") {
            action->setEnabled(!link_refreshes_.contains(first.id));
            connect(action, &QAction::triggered, this, [this, first] { refresh_link(first); });
        } else if (key == "open_when_done") {
            // Ticked when the first selected download opens when done; the choice goes to all.
            action->setCheckable(true);
            action->setChecked(first.extra["open_when_done"] == true);
            connect(action, &QAction::toggled, this, [this](bool on) {
                guarded("open_when_done", [this, on] {
                    each([this, on](std::int64_t id) {
                        manager_.set_extra(id, "open_when_done",
                                           on ? nlohmann::json(true) : nlohmann::json());
                    });
                });
            });
        } else if (key == "open_folder") {
            connect(action, &QAction::triggered, this, [this] { open_folder(); });
        } else if (key == "copy_link") {
            connect(action, &QAction::triggered, this, [this] { copy_links(); });
        } else if (key == "limits") {
            connect(action, &QAction::triggered, this, [this] { change_limits(); });
        } else if (key == "move_up" || key == "move_down") {
            // A move is one step in the whole queue: only where the rows show that queue can the
            // user see what it does.
            action->setEnabled(whole_queue_shown());
            const int delta = key == "move_up" ? -1 : 1;
            connect(action, &QAction::triggered, this, [this, key, delta] {
                guarded(key, [this, delta] {
                    each([this, delta](std::int64_t id) { manager_.move_in_queue(id, delta); });
                });
                refresh(true);
            });
        } else if (key == "cancel_dl" || key == "remove") {
            connect(action, &QAction::triggered, this, [this] { remove_selected(); });
        } else if (key == "delete_with_file") {
            connect(action, &QAction::triggered, this, [this] { delete_with_files(); });
        }
    }
    menu.exec(view_->viewport()->mapToGlobal(position));
}

QString MainWindow::export_proposal() const {
    // Never the working folder: started by the browser's host or at login, that is "/".
    QString folder = QString::fromStdString(setting_text(manager_, "export_dir"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = full_folder(QString::fromStdString(setting_text(manager_, "default_dir")))
                     .value_or(QString());
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(QStringLiteral("downloads.csv"));
}

void MainWindow::export_history() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, text_of("export"), export_proposal(), QStringLiteral("CSV (*.csv);;JSON (*.json)"));
    if (!chosen.isEmpty()) {
        export_to(chosen);
    }
}

void MainWindow::export_to(const QString& chosen) {
    const std::string format =
        chosen.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ? "json" : "csv";
    const fs::path path = chosen.toStdString();
    // Written beside the target and renamed over it, so a failure never leaves half a file.
    const fs::path temporary = fs::path(path).concat(".orvex-export.tmp");
    guarded("export", [&] {
        std::int64_t records = 0;
        try {
            records = manager_.export_history(temporary, format);
            fs::rename(temporary, path);
        } catch (...) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw;
        }
        // The next export starts where this one went.
        manager_.set_setting("export_dir", path.parent_path().string());
        prompts_.information(this, text_of("export"), text_of("exported", {{"n", records}}));
    });
}

}  // namespace orvex::ui
