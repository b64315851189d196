/*
 * Builds a real main window over a sandboxed manager whose message boxes and desktop calls only
 * append to shared logs, and reads the table's rows back as file names. The constructor stores any
 * sample items, then open creates the manager and the window. restart and the destructor tear them
 * down window first, because the window is built on a reference to the manager. The query helpers
 * find the table and the sidebar by object name.
 */
#include "window_fixture.hpp"

#include <QListWidget>
#include <QTableView>

#include "core/i18n/i18n.hpp"
#include "sample_items.hpp"
#include "ui/downloads_table/model.hpp"

namespace orvex::test {
namespace {

// Each prompt logs its kind and title with its text. Questions take the next queued answer and say
// No once the queue is empty.
ui::Prompts recording_prompts(const std::shared_ptr<PromptLog>& log) {
    ui::Prompts prompts;
    prompts.warning = [log](QWidget*, const QString& title, const QString& text) {
        log->shown.emplace_back(QStringLiteral("warning: ") + title, text);
    };
    prompts.information = [log](QWidget*, const QString& title, const QString& text) {
        log->shown.emplace_back(QStringLiteral("information: ") + title, text);
    };
    prompts.question = [log](QWidget*, const QString& title, const QString& text) {
        log->shown.emplace_back(QStringLiteral("question: ") + title, text);
        if (log->answers.empty()) {
            return false;
        }
        const bool yes = log->answers.front();
        log->answers.pop_front();
        return yes;
    };
    // Goes through the question recorder, so the prompt is logged once as a question with the
    // opt-out text on a new line and uses up one answer. The opt-out choice comes from the log.
    prompts.question_with_opt_out = [question = prompts.question, log](
                                        QWidget* parent, const QString& title, const QString& text,
                                        const QString& opt_out) {
        const bool yes = question(parent, title, text + QLatin1Char('\n') + opt_out);
        return ui::Prompts::Answer{yes, log->opt_out};
    };
    return prompts;
}

// Autostart stays off and the extension folder points at a path that does not exist; every other
// desktop call is recorded.
ui::DesktopOps recording_desktop(const std::shared_ptr<DesktopLog>& log) {
    ui::DesktopOps ops;
    ops.is_autostart = [] { return false; };
    ops.set_autostart = [](bool) {};
    ops.extension_dir = [] { return std::filesystem::path("/nonexistent/extension"); };
    ops.open_folder = [log](const std::filesystem::path& path, bool select) {
        log->folders.emplace_back(path, select);
    };
    ops.open_file = [log](const std::filesystem::path& path) { log->files.push_back(path); };
    ops.notify = [log](const ui::Notice& notice) { log->notices.push_back(notice); };
    ops.finished_file = [log](const std::filesystem::path& file) { log->finished.push_back(file); };
    ops.suspend_or_power_off = [log](FinishAction action,
                                     std::function<void(const QString&)> failed) {
        log->power.push_back(action);
        // The request is recorded first; a set refusal is then reported through the failure
        // callback.
        if (!log->power_refusal.isEmpty()) {
            failed(log->power_refusal);
        }
    };
    return ops;
}

}  // namespace

WindowFixture::WindowFixture(const std::vector<Item>& items, std::shared_ptr<const Clock> clock)
    : sandbox_(std::move(clock)) {
    i18n::set_lang("en");
    // With no items nothing is written, so the manager opens the sandbox as it finds it.
    if (!items.empty()) {
        store_items(sandbox_.db_path(), sandbox_.key_path(), items);
    }
    open();
}

void WindowFixture::restart() {
    // The window goes before the manager stops, because it holds a reference to that manager.
    window_.reset();
    manager_->stop();
    manager_.reset();
    open();
}

void WindowFixture::open() {
    manager_ = sandbox_.make();
    ui::UpdateOps update;
    // The update check always reports no offer.
    update.check = [] { return std::optional<ui::UpdateOffer>(); };
    window_ = std::make_unique<ui::MainWindow>(
        *manager_, [] {}, recording_desktop(desktop_log_), update, recording_prompts(prompt_log_));
    // Shown, as after a normal start: a hidden window leaves its table for when it shows.
    window_->show();
}

WindowFixture::~WindowFixture() {
    window_.reset();
    manager_->stop();
}

// Reads the source model directly, so any sorting in the view does not change this order.
std::vector<std::string> WindowFixture::shown_names() {
    auto* model = window_->findChild<ui::Model*>();
    std::vector<std::string> names;
    for (const Item& item : model->rows()) {
        names.push_back(item.filename);
    }
    return names;
}

std::vector<QString> WindowFixture::side_texts() {
    auto* side = window_->findChild<QListWidget*>(QStringLiteral("side"));
    std::vector<QString> texts;
    for (int row = 0; row < side->count(); ++row) {
        texts.push_back(side->item(row)->text());
    }
    return texts;
}

namespace {

QTableView* table_of(ui::MainWindow& window) {
    return window.findChild<QTableView*>(QStringLiteral("downloads"));
}

// The item of a row as the view shows it (sorted or not).
Item item_of(const QModelIndex& index) {
    // Column 0 carries the whole Item under Qt::UserRole; siblingAtColumn lets any cell of the row
    // be passed in.
    return index.siblingAtColumn(0).data(Qt::UserRole).value<Item>();
}

}  // namespace

std::vector<std::string> WindowFixture::view_names() {
    QAbstractItemModel* shown = table_of(*window_)->model();
    std::vector<std::string> names;
    for (int row = 0; row < shown->rowCount(); ++row) {
        names.push_back(item_of(shown->index(row, 0)).filename);
    }
    return names;
}

// Clears the old selection first, then selects every full row whose name is listed; names with no
// row are ignored.
void WindowFixture::select_names(const std::vector<std::string>& names) {
    QTableView* view = table_of(*window_);
    QAbstractItemModel* shown = view->model();
    view->clearSelection();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex index = shown->index(row, 0);
        if (std::find(names.begin(), names.end(), item_of(index).filename) != names.end()) {
            view->selectionModel()->select(index,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

std::vector<std::string> WindowFixture::selected_names() {
    std::vector<std::string> names;
    for (const QModelIndex& index : table_of(*window_)->selectionModel()->selectedRows()) {
        names.push_back(item_of(index).filename);
    }
    // Sorted, so the result does not depend on the order of the selection.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvex::test
