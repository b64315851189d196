/*
 * Ties the download manager to the window: the constructor builds the toolbar, a sidebar of
 * filters, the table seen through a sort proxy above a details panel, the status bar, the tray and
 * the clipboard watcher, then registers a manager listener and starts a 500 ms timer. The listener
 * runs on the engine thread and only records into the shared PendingEvents. refresh, on the GUI
 * thread, drains those events into notices, file opening and sign-in boxes. It then rebuilds
 * everything from a snapshot when something changed, or else updates only the running rows. While
 * hidden or minimised it marks the table stale, and show and state-change events catch up.
 */
#include "ui/main_window/main_window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "core/engine/errors.hpp"
#include "core/i18n/i18n.hpp"
#include "core/log/log.hpp"
#include "core/manager/manager.hpp"
#include "core/paths/paths.hpp"
#include "core/utils/format.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/texts.hpp"
#include "ui/details_panel/details_panel.hpp"
#include "ui/downloads_table/column_fit.hpp"
#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/downloads_table/progress_delegate.hpp"
#include "ui/downloads_table/sort_proxy.hpp"
#include "ui/main_window/clipboard_watcher.hpp"
#include "ui/main_window/notices.hpp"
#include "ui/main_window/queue_end_notice.hpp"
#include "ui/main_window/shortcuts.hpp"
#include "ui/main_window/tray_icon.hpp"
#include "ui/main_window/ui_text.hpp"

namespace orvex::ui {
namespace {

// A sidebar row keeps its filter's kind and key as a two-string list in kFilterRole. kLabelRole
// keeps the label without its count, so update_counts can append a fresh count.
constexpr int kFilterRole = Qt::UserRole;
constexpr int kLabelRole = Qt::UserRole + 1;
// Starting widths of the seven columns in column order; build_table reads exactly seven entries.
constexpr int kColumnWidths[] = {420, 90, 170, 100, 80, 120, 130};
// in_layout_direction finds separators by this exact text, so status texts must join their parts
// with it.
const QString kSeparator = QStringLiteral("   |   ");
constexpr int kDetailsHeight = 250;  // the panel's first height, before the user drags it
// Also the speed graph's sampling period: it takes one sample per refresh.
constexpr std::chrono::milliseconds kRefreshInterval{500};
// A drag of the splitter is saved once it has rested this long, not at every pixel.
constexpr std::chrono::milliseconds kDetailsSaveDelay{400};
// With nothing running, the status bar's free space and traffic are read every 10 s.
constexpr int kIdleStatusTicks = 20;

// The status texts hold numbers behind left-to-right marks. In a right-to-left layout a
// right-to-left mark in front keeps the line in that direction (the first mark would turn it),
// and one behind each separator ends the number before it, so "1 active" does not join it.
QString in_layout_direction(const QWidget& widget, QString text) {
    // Left-to-right layouts get the text unchanged.
    if (widget.layoutDirection() != Qt::RightToLeft) {
        return text;
    }
    const QChar rlm(0x200F);
    text.replace(kSeparator, rlm + kSeparator + rlm);
    return rlm + text;
}

// Sum of the given items' speeds; 0.0 for an empty list.
double total_speed(const std::vector<Item>& running) {
    double speed = 0.0;
    for (const Item& item : running) {
        speed += item.speed;
    }
    return speed;
}

QIcon app_icon() {
    return QIcon(QString::fromStdString(resource("assets", "icon.png").string()));
}

}  // namespace

// Completion and failure events, appended on the engine thread and taken on the GUI thread.
// Shared with the manager's listener, which outlives the window.
struct MainWindow::PendingEvents {
    // Guards only `events`; `changed` is atomic and is set without the lock.
    std::mutex mutex;
    std::vector<std::pair<ListenerEvent, Item>> events;
    // Set by every event of the manager: the list changed beyond the running items' values.
    std::atomic<bool> changed{true};
};

MainWindow::MainWindow(Manager& manager, std::function<void()> on_restyle, DesktopOps desktop,
                       UpdateOps update, Prompts prompts, QWidget* parent)
    : QMainWindow(parent),
      manager_(manager),
      on_restyle_(std::move(on_restyle)),
      desktop_(std::move(desktop)),
      update_(std::move(update)),
      prompts_(std::move(prompts)),
      pending_(std::make_shared<PendingEvents>()),
      queue_end_(manager.shared_clock()) {
    setWindowTitle(text_of("app_title"));
    setWindowIcon(app_icon());
    // The quit action exists before build(), because fill_more and build_tray add it to their
    // menus.
    quit_act_ = new QAction(this);
    quit_act_->setObjectName(QStringLiteral("quit"));
    quit_act_->setShortcuts(keys_of("quit"));
    addAction(quit_act_);  // the key works while the menus are closed
    connect(quit_act_, &QAction::triggered, this, [this] { quit_app(); });
    // The stored filter is read before build() so that fill_side can make its row current. Keys,
    // layout, tray and clipboard need the widgets built first.
    read_filter();
    build();
    build_keys();
    restore_layout();
    build_tray();
    watch_clipboard();

    manager_.on(
        [pending = std::weak_ptr<PendingEvents>(pending_)](ListenerEvent event, const Item& item) {
            auto events = pending.lock();
            if (!events) {
                return;
            }
            // Every event marks the list as changed; only completions and failures are queued for
            // drain_events.
            events->changed = true;
            if (event == ListenerEvent::completed || event == ListenerEvent::error) {
                std::lock_guard guard(events->mutex);
                events->events.emplace_back(event, item);
            }
        });

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_->start(kRefreshInterval);
    // Forces the first full fill of the table, counts and status bar.
    refresh(true);
}

MainWindow::~MainWindow() {
    // A layout change still waiting for its rest is written before the window goes.
    save_layout_now();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Resizes and moves count as layout changes, to be saved once they rest.
    layout_changed();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    layout_changed();
}

void MainWindow::build() {
    details_ = new DetailsPanel(manager_);
    // Until the user shows or hides the panel, it opens at the first selection: empty, it would
    // take a third of the window. Hidden before it has a parent, so it only shows inside it.
    const auto details_visible = manager_.setting("details_visible");
    // Auto-opening at the first selection applies only while no boolean choice is stored.
    details_on_selection_ = !details_visible.is_boolean();
    // Stays shown only when the stored value is true. A missing or non-boolean value hides it
    // until the first selection opens it.
    if (!details_visible.is_boolean() || !details_visible.get<bool>()) {
        details_->hide();
    }
    build_toolbar();
    build_table();

    side_ = new QListWidget;
    side_->setObjectName(QStringLiteral("side"));
    side_->setAccessibleName(text_of("status_filter"));
    side_->setFixedWidth(236);
    side_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side_->setTextElideMode(Qt::ElideRight);
    connect(side_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { side_changed(current); });
    fill_side();

    auto* splitter = new QSplitter;
    splitter->addWidget(side_);
    splitter->addWidget(build_details(view_));
    // Only the right side grows with the window; the sidebar keeps its fixed width.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    lbl_speed_ = new QLabel;
    lbl_speed_->setObjectName(QStringLiteral("lbl_speed"));
    lbl_traffic_ = new QLabel;
    lbl_traffic_->setObjectName(QStringLiteral("lbl_traffic"));
    lbl_free_ = new QLabel;
    lbl_free_->setObjectName(QStringLiteral("lbl_free"));
    lbl_link_refresh_ = new QLabel;
    lbl_link_refresh_->setObjectName(QStringLiteral("lbl_link_refresh"));
    lbl_link_refresh_->setTextFormat(Qt::PlainText);  // file names come from servers
    lbl_link_refresh_->hide();
    lbl_unsaved_ = new QLabel;
    lbl_unsaved_->setObjectName(QStringLiteral("lbl_unsaved"));
    lbl_unsaved_->setWordWrap(true);
    lbl_unsaved_->hide();
    // The speed label takes the stretch. Traffic and free space are permanent widgets, so messages
    // never cover them.
    statusBar()->addWidget(lbl_speed_, 1);
    statusBar()->addWidget(lbl_link_refresh_);
    statusBar()->addWidget(lbl_unsaved_);
    statusBar()->addPermanentWidget(lbl_traffic_);
    statusBar()->addPermanentWidget(lbl_free_);
}

QWidget* MainWindow::build_details(QWidget* table) {
    table_split_ = new QSplitter(Qt::Vertical);
    table_split_->setObjectName(QStringLiteral("table_split"));
    table_split_->addWidget(table);
    table_split_->addWidget(details_);
    table_split_->setStretchFactor(0, 1);
    table_split_->setStretchFactor(1, 0);
    // Only the details pane can be dragged to zero height; save_details_height treats that as
    // hiding it.
    table_split_->setCollapsible(0, false);
    table_split_->setCollapsible(1, true);

    details_save_ = new QTimer(this);
    details_save_->setSingleShot(true);
    details_save_->setInterval(kDetailsSaveDelay);
    connect(details_save_, &QTimer::timeout, this, [this] { save_details_height(); });
    // Each move restarts the single-shot timer, so one write happens 400 ms after the last move of
    // a drag.
    connect(table_split_, &QSplitter::splitterMoved, this, [this] { details_save_->start(); });
    return table_split_;
}

int MainWindow::remembered_details_height() const {
    const auto height = manager_.setting("details_height");
    // A missing, non-integer or non-positive stored height falls back to 250.
    return height.is_number_integer() && height.get<int>() > 0 ? height.get<int>() : kDetailsHeight;
}

void MainWindow::size_details() {
    const int total = table_split_->height() - table_split_->handleWidth();
    // The table keeps at least 120 pixels. For example, height 600 and handle 5 give total 595,
    // wanted = min(250, 475) = 250, sizes {345, 250}. At height 300: total 295, wanted = min(250,
    // 175) = 175.
    const int wanted = std::min(remembered_details_height(), std::max(0, total - 120));
    table_split_->setSizes({total - wanted, wanted});
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // stale_ is set by refreshes that ran while nothing was painted.
    if (stale_) {
        refresh();
    }
    if (!details_sized_) {
        // The splitter has its real height only once the window is laid out for showing.
        details_sized_ = true;
        size_details();
    }
}

void MainWindow::show_details(bool shown) {
    // An explicit choice ends the automatic opening at the first selection.
    details_on_selection_ = false;
    set_details_shown(shown);
    guarded("details", [&] { manager_.set_setting("details_visible", shown); });
    refresh();
}

void MainWindow::set_details_shown(bool shown) {
    // A panel that is visible but dragged to zero height also counts as shut, so showing it
    // restores its remembered height. value(1) yields 0 when there is no second size.
    const bool was_shut = details_->isHidden() || table_split_->sizes().value(1) == 0;
    details_->setVisible(shown);
    if (shown && was_shut) {
        size_details();
    }
    details_act_->setChecked(shown);
}

void MainWindow::save_details_height() {
    const int height = table_split_->sizes().value(1);
    // A zero height is not stored, so the previous height stays for the next opening.
    if (height == 0) {
        // Dragged shut: hidden, and its last open height kept for the next time it opens.
        show_details(false);
        return;
    }
    guarded("details", [&] { manager_.set_setting("details_height", height); });
}

void MainWindow::build_toolbar() {
    toolbar_ = addToolBar(QStringLiteral("main"));
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each toolbar action gets its key as object name, its shortcuts and a tooltip with those
    // keys. It runs through guarded with the key as the box title, and is kept in acts_ by key so
    // that retranslate can rename it.
    const auto add = [this](const char* key, std::function<void()> run) {
        QAction* action = toolbar_->addAction(text_of(key));
        action->setObjectName(QString::fromLatin1(key));
        action->setShortcuts(keys_of(key));
        action->setToolTip(tip_with_keys(action->text(), key));
        connect(action, &QAction::triggered, this,
                [this, key, run = std::move(run)] { guarded(key, run); });
        acts_[key] = action;
    };
    add("add_url", [this] { add_url(); });
    add("add_video", [this] { add_video(); });
    toolbar_->addSeparator();
    add("resume", [this] { each([this](std::int64_t id) { manager_.resume(id); }); });
    add("pause", [this] { each([this](std::int64_t id) { manager_.pause(id); }); });
    toolbar_->addSeparator();
    add("remove", [this] { remove_selected(); });
    add("open_folder", [this] { open_folder(); });
    add("settings", [this] { open_settings(); });

    more_btn_ = new QToolButton;
    more_btn_->setObjectName(QStringLiteral("more"));
    more_btn_->setText(QStringLiteral("\u22EF"));
    more_btn_->setPopupMode(QToolButton::InstantPopup);
    more_menu_ = new QMenu(more_btn_);
    more_btn_->setMenu(more_menu_);
    toolbar_->addWidget(more_btn_);
    fill_more();

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setStyleSheet(QStringLiteral("background: transparent;"));
    toolbar_->addWidget(spacer);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(text_of("search"));
    search_->setAccessibleName(text_of("search"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(240);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(true); });
    toolbar_->addWidget(search_);
}

void MainWindow::fill_more() {
    // This runs again at each retranslate. clear() deletes the actions the menu owns; quit_act_
    // belongs to the window, so it survives and is added back below.
    more_menu_->clear();
    more_btn_->setAccessibleName(text_of("more"));
    more_btn_->setToolTip(text_of("more"));
    const auto add = [this](const char* key, std::function<void()> run) {
        QAction* action = more_menu_->addAction(text_of(key));
        action->setObjectName(QString::fromLatin1(key));
        connect(action, &QAction::triggered, this,
                [this, key, run = std::move(run)] { guarded(key, run); });
    };
    add("pause_all", [this] { manager_.pause_all(); });
    add("resume_all", [this] { manager_.resume_all(); });
    add("remove_completed", [this] { remove_completed(); });
    // The last action added so far is the Remove completed entry, so back() picks it.
    remove_completed_act_ = more_menu_->actions().back();
    // clear() leaves a submenu itself behind: the one of the last filling goes first.
    for (QMenu* old : more_menu_->findChildren<QMenu*>(QStringLiteral("when_all_done"),
                                                       Qt::FindDirectChildrenOnly)) {
        delete old;
    }
    fill_when_done_menu(*more_menu_->addMenu(text_of("when_all_done")));
    more_menu_->addSeparator();
    add("export", [this] { export_history(); });
    add("about", [this] { about(); });
    more_menu_->addSeparator();
    quit_act_->setText(text_of("quit"));
    more_menu_->addAction(quit_act_);
    more_menu_->addSeparator();
    // A new Details action is made at each filling; the old one went with clear().
    details_act_ = more_menu_->addAction(text_of("details"));
    details_act_->setObjectName(QStringLiteral("details"));
    details_act_->setCheckable(true);
    // Before the panel has a parent it reads as hidden whatever it will be: only an explicit hide
    // (the stored choice, or the user's) means it is shut.
    details_act_->setChecked(
        !(details_->isHidden() && details_->testAttribute(Qt::WA_WState_ExplicitShowHide)));
    // setChecked in set_details_shown also fires toggled, but the panel's state then already
    // matches, so only a toggle by the user reaches show_details. For example, after showing, on =
    // true and isHidden() = false, so nothing is called.
    connect(details_act_, &QAction::toggled, this, [this](bool on) {
        if (on == details_->isHidden()) {
            show_details(on);
        }
    });
}

void MainWindow::build_table() {
    model_ = new Model(this);
    sorted_ = new SortProxy(*model_, this);
    view_ = new QTableView;
    view_->setObjectName(QStringLiteral("downloads"));
    view_->setAccessibleName(text_of("downloads_list"));
    view_->setModel(sorted_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setAlternatingRowColors(true);
    view_->setShowGrid(false);
    // One line per download: a long name is shortened in the middle, keeping its extension.
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(38);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setItemDelegateForColumn(col_progress, new ProgressDelegate(view_));
    QHeaderView* header = view_->horizontalHeader();
    // A third click on a header goes back to the queue order.
    header->setSortIndicatorClearable(true);
    // Column -1 means no sort column at the start, so rows appear in queue order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view_->setSortingEnabled(true);
    // Fixed starting widths first; then columns widen to fit their texts, and the name column
    // takes the remaining width.
    for (int column = 0; column < 7; ++column) {
        header->resizeSection(column, kColumnWidths[column]);
    }
    widen_columns_to_texts(*view_);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(col_name, QHeaderView::Stretch);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& position) { context_menu(position); });
    connect(view_, &QTableView::doubleClicked, this, [this] { open_file(); });
}

void MainWindow::fill_side() {
    // Without the blocker, clear() and setCurrentItem would call side_changed in the middle of
    // filling, rewriting the filter and refreshing.
    const QSignalBlocker blocker(side_);
    side_->clear();
    for (const SideEntry& entry : side_entries()) {
        auto* row = new QListWidgetItem(text_of(entry.label_key));
        row->setData(kFilterRole, QStringList{QString::fromStdString(entry.filter.kind),
                                              QString::fromStdString(entry.filter.key)});
        row->setData(kLabelRole, row->text());
        side_->addItem(row);
        // When no entry equals the stored filter, no row becomes current.
        if (entry.filter == filter_key_) {
            side_->setCurrentItem(row);
        }
    }
}

void MainWindow::side_changed(QListWidgetItem* current) {
    // With no current row, the filter stays as it was.
    if (current == nullptr) {
        return;
    }
    const QStringList pair = current->data(kFilterRole).toStringList();
    filter_key_ = {pair.value(0).toStdString(), pair.value(1).toStdString()};
    // The filter is part of the saved layout; the forced refresh rebuilds the table for it.
    layout_changed();
    refresh(true);
}

void MainWindow::build_tray() {
    tray_ = new TrayIcon(*this, *quit_act_);
    notices_ = new Notices(*tray_, desktop_.notify, this);
    connect(tray_, &TrayIcon::show_window, this,
            [this] { guarded("show", [this] { show_front(); }); });
    connect(tray_, &TrayIcon::add_url, this, [this] { guarded("add_url", [this] { add_url(); }); });
    connect(tray_, &TrayIcon::pause_all, this,
            [this] { guarded("pause_all", [this] { manager_.pause_all(); }); });
    connect(tray_, &TrayIcon::resume_all, this,
            [this] { guarded("resume_all", [this] { manager_.resume_all(); }); });
}

void MainWindow::show_front() {
    show();
    // Only the minimised flag is cleared, so a maximised or full-screen window keeps that state.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

bool MainWindow::quit_app() {
    // Only the active count is needed here, so free space is not probed.
    const std::int64_t running = manager_.stats(Manager::FreeSpace::skip).active;
    const auto ask = manager_.setting("confirm_quit");
    // The question is skipped only when confirm_quit is stored as false. A missing or non-boolean
    // value still asks.
    if (running > 0 && !(ask.is_boolean() && !ask.get<bool>())) {
        const Prompts::Answer answer = prompts_.question_with_opt_out(
            this, text_of("quit"), text_of("quit_running", {{"n", std::to_string(running)}}),
            label_of("dont_ask_again"));
        if (!answer.yes) {
            return false;
        }
        // "Don't ask again" is stored only with a yes, so a cancelled quit leaves the setting as
        // it was.
        if (answer.opted_out) {
            manager_.set_setting("confirm_quit", false);
        }
    }
    // Lets closeEvent accept the close that follows from quitting.
    quitting_ = true;
    Q_EMIT quit_requested();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    save_layout_now();
    // Asked at each close: a tray can come and go while the program runs. Without one, a hidden
    // window could never be brought back, so closing it ends the program.
    const bool tray_there = tray_->available();
    // The close is accepted while quitting, or when a tray exists but close_to_tray is not set. A
    // tray with close_to_tray set hides the window instead. With no tray, the close becomes a
    // Quit, which may be refused.
    if (quitting_ || (tray_there && !setting_bool(manager_, "close_to_tray"))) {
        event->accept();
        return;
    }
    if (tray_there) {
        event->ignore();
        hide();
        notices_->hidden_to_tray();
        return;
    }
    if (quit_app()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::drain_events() {
    std::vector<std::pair<ListenerEvent, Item>> events;
    {
        // Swapping under the lock keeps it held briefly; the listener can keep appending to the
        // emptied vector meanwhile.
        std::lock_guard guard(pending_->mutex);
        events.swap(pending_->events);
    }
    // The queue-end countdown hears of finished downloads only while a finish action is chosen.
    if (!events.empty() &&
        finish_action(manager_.setting("when_all_done")) != FinishAction::nothing) {
        queue_end_.download_ended();
    }
    for (const auto& [kind, item] : events) {
        if (kind == ListenerEvent::error && item.error == kSignInRefused) {
            // Outside this refresh: the box runs an event loop of its own.
            QTimer::singleShot(0, this, [this, item = item] { ask_sign_in_for(item); });
            continue;
        }
        // Only completions with a file path go on to be opened and reported to the desktop.
        if (kind != ListenerEvent::completed || item.path.empty()) {
            continue;
        }
        if (item.extra["open_when_done"] == true && desktop_.open_file) {
            open_when_done(item);
        }
        if (desktop_.finished_file) {
            desktop_.finished_file(std::filesystem::path(item.path));
        }
    }
    // Opening and desktop reporting above have already happened whether or not notifications are
    // on.
    if (events.empty() || !setting_bool(manager_, "notify")) {
        return;  // with notifications off, events are dropped for good
    }
    for (const auto& [kind, item] : events) {
        if (kind == ListenerEvent::completed) {
            notices_->download_completed(item);
        } else {
            notices_->download_failed(item);
        }
    }
}

void MainWindow::open_when_done(const Item& item) {
    // Nobody asked at this moment: a failure goes to the log, not into a box.
    try {
        desktop_.open_file(std::filesystem::path(item.path));
    } catch (const std::exception&) {
        program_log().log(LogLevel::warning, "opening a finished download failed: " + item.path,
                          std::current_exception());
    }
}

void MainWindow::refresh(bool force) {
    drain_events();
    watch_queue_end();
    // exchange() clears the flag, so one burst of events causes one full rebuild. Draining comes
    // first so that this refresh already sees its effects.
    const bool changed = pending_->changed.exchange(false) || force;
    if (!isVisible() || isMinimized()) {
        // Nothing is painted: the table catches up when the window shows again.
        stale_ = stale_ || changed;
        const std::vector<Item> running = manager_.running();
        // The tray keeps showing the live count and speed while the window is hidden.
        tray_->show_speed(static_cast<std::int64_t>(running.size()), total_speed(running));
        return;
    }
    if (changed || stale_) {
        stale_ = false;
        refresh_all(force);
        return;
    }
    // Between events only the running items' values move.
    const std::vector<Item> running = manager_.running();
    // One more update after the last running download stops lets its row and the status bar show
    // the final values.
    if (!running.empty() || was_running_) {
        model_->update_live(running);
        update_status_bar();
        idle_ticks_ = 0;
    } else if (++idle_ticks_ % kIdleStatusTicks == 0) {
        update_status_bar();  // free space and the day's traffic can change meanwhile
    }
    was_running_ = !running.empty();
    refresh_details(running);
}

void MainWindow::refresh_details(const std::vector<Item>& running) {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    // The first row as the selection model lists it, mapped through the proxy to its item.
    const Item* first = rows.isEmpty() ? nullptr : &sorted_->item_at(rows.first());
    if (first != nullptr && details_on_selection_) {
        details_on_selection_ = false;
        // This happens only once: the flag is cleared here.
        set_details_shown(true);  // not a choice of the user's: nothing is stored
    }
    details_->refresh(first, running);
}

void MainWindow::refresh_all(bool force) {
    std::vector<Item> all = manager_.snapshot();
    // The search is trimmed and lower-cased before matches() compares it.
    const QString query = search_->text().trimmed().toLower();
    std::vector<Item> kept;
    kept.reserve(all.size());
    for (const Item& item : all) {
        if (matches(item, filter_key_, query)) {
            kept.push_back(item);
        }
    }

    // The selection is kept by id, because a model reset drops the view's selection.
    std::set<std::int64_t> selected_ids;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
        selected_ids.insert(sorted_->item_at(index).id);
    }
    // It is restored only after a reset; other refresh results leave the view's selection to the
    // model.
    if (model_->refresh(std::move(kept), force) == Model::Refresh::reset && !selected_ids.empty()) {
        QItemSelection selection;
        const auto& rows = model_->rows();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (selected_ids.contains(rows[row].id)) {
                const QModelIndex shown =
                    sorted_->mapFromSource(model_->index(static_cast<int>(row), 0));
                // Each kept row is selected from its first column to col_added.
                selection.select(shown, shown.siblingAtColumn(col_added));
            }
        }
        view_->selectionModel()->select(selection,
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    update_counts(all);
    update_status_bar();

    std::vector<Item> running;
    // Items are moved out of `all` because nothing reads it after this loop.
    for (Item& item : all) {
        if (item.status == Status::downloading) {
            running.push_back(std::move(item));
        }
    }
    was_running_ = !running.empty();
    refresh_details(running);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Coming back from minimised catches up on changes that came while it was down.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && stale_) {
        refresh();
    }
}

void MainWindow::update_counts(const std::vector<Item>& all) {
    const std::vector<int> counts = side_counts(all);
    // Enabled when any download in the whole list is completed, not only in the filtered rows.
    remove_completed_act_->setEnabled(std::any_of(
        all.begin(), all.end(), [](const Item& item) { return item.status == Status::completed; }));
    // Stops at whichever is shorter, the rows or the counts; a text is set only when it differs,
    // to avoid needless repaints.
    for (int row = 0; row < side_->count() && row < static_cast<int>(counts.size()); ++row) {
        QListWidgetItem* entry = side_->item(row);
        const QString wanted =
            side_text(entry->data(kLabelRole).toString(), counts[static_cast<std::size_t>(row)]);
        if (entry->text() != wanted) {
            entry->setText(wanted);
        }
    }
}

void MainWindow::update_status_bar() {
    // Free space comes from the probe, off this thread.
    const Stats stats = manager_.stats(Manager::FreeSpace::skip);
    lbl_speed_->setText(in_layout_direction(
        *this, ltr(QStringLiteral("\u2B07 ") + qs(fmt_speed(stats.speed))) + kSeparator +
                   QString::number(stats.active) + QLatin1Char(' ') + text_of("active_n") +
                   kSeparator + QString::number(stats.queued) + QLatin1Char(' ') +
                   text_of("queue_n")));
    const auto size = [](std::int64_t bytes) {
        return ltr(qs(fmt_size(static_cast<double>(bytes))));
    };
    lbl_traffic_->setText(in_layout_direction(
        *this, text_of("session") + QStringLiteral(": ") + size(stats.session_bytes) + kSeparator +
                   text_of("today") + QStringLiteral(": ") + size(stats.today_bytes) + kSeparator +
                   text_of("total") + QStringLiteral(": ") + size(stats.total_bytes) +
                   QStringLiteral("    ")));
    lbl_unsaved_->setText(QStringLiteral("\u26A0 ") + text_of("list_unsaved"));
    lbl_unsaved_->setVisible(stats.unsaved);
    // A probe is requested at every status update; the label shows the last result the probe has,
    // and an ellipsis until there is one.
    free_space_.request(setting_text(manager_, "default_dir"));
    const auto free = free_space_.last();
    lbl_free_->setText(in_layout_direction(
        *this,
        text_of("free") + QStringLiteral(": ") + (free ? size(*free) : QStringLiteral("\u2026"))));
    tray_->show_speed(stats.active, stats.speed);
}

void MainWindow::watch_clipboard() {
    clipboard_ = new ClipboardWatcher(manager_, this);
    connect(clipboard_, &ClipboardWatcher::download, this, [this](const QString& link) {
        // An accepted clipboard offer brings the window forward and opens the Add dialog with that
        // link.
        show_front();
        add_url(link);
    });
}

void MainWindow::retranslate() {
    setWindowTitle(text_of("app_title"));
    for (const auto& [key, action] : acts_) {
        action->setText(text_of(key));
        action->setToolTip(tip_with_keys(action->text(), key));
    }
    search_->setPlaceholderText(text_of("search"));
    search_->setAccessibleName(text_of("search"));
    side_->setAccessibleName(text_of("status_filter"));
    view_->setAccessibleName(text_of("downloads_list"));
    // The sidebar and More menu are rebuilt in the new language; fill_side keeps the current
    // filter selected.
    fill_side();
    fill_more();
    model_->retranslate();
    widen_columns_to_texts(*view_);
    details_->retranslate();
    tray_->retranslate();
    show_link_refreshes();
    // Forced so that counts and status texts are rebuilt in the new language at once.
    refresh(true);
}

}  // namespace orvex::ui
