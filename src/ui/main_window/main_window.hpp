#pragma once
// The program's one main window: the sidebar of filters, the downloads table, the toolbar, the
// status bar, refreshed from the manager's snapshot twice a second, with its tray icon and notices.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "core/manager/item.hpp"
#include "core/manager/queue_end.hpp"
#include "ui/common/desktop_ops.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/run_bg.hpp"
#include "ui/main_window/free_space_probe.hpp"
#include "ui/main_window/side_filters.hpp"

class QAction;
class QSplitter;
class QListWidget;
class QListWidgetItem;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;

namespace orvex {
class Manager;
}

namespace orvex::ui {

class ClipboardWatcher;
class DetailsPanel;
class Model;
class Notices;
class QueueEndNotice;
class SortProxy;
class TrayIcon;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // `on_restyle` applies a changed language or theme to the whole program and ends by calling
    // retranslate(). `desktop` and `update` are the desktop's and the updater's operations.
    MainWindow(Manager& manager, std::function<void()> on_restyle, DesktopOps desktop,
               UpdateOps update, Prompts prompts = Prompts::message_boxes(),
               QWidget* parent = nullptr);
    ~MainWindow() override;

    void show_front();
    void add_url(const QString& url = {}, const std::map<std::string, std::string>& headers = {},
                 const QString& filename = {});
    void add_video(const QString& url = {});
    void retranslate();
    TrayIcon* tray() const { return tray_; }
    // Where the window's notices go; the program hands in its own too.
    Notices& notices() const { return *notices_; }
    ClipboardWatcher* clipboard_watcher() const { return clipboard_; }
    DetailsPanel* details() const { return details_; }
    // Shows or hides the details panel and remembers the choice in the settings.
    void show_details(bool shown);

    void refresh(bool force = false);
    // The countdown notice before the action chosen for when all downloads finish; null until
    // the first countdown.
    QueueEndNotice* queue_end_notice() const { return queue_end_notice_; }
    // The user's Quit: while downloads run it asks first (unless told not to ask again). True
    // when the program is to end; quit_requested() then tells the program.
    bool quit_app();
    // Writes the history to `path`: JSON when it ends with ".json" (any letter case), else CSV.
    void export_to(const QString& path);
    // Where the save dialog of an export starts: "downloads.csv" in the folder of the last export,
    // else in the download folder, else in the home folder.
    QString export_proposal() const;
    // Asks for a fresh link of a failed download and hands it to the manager in the background.
    // One at a time per download: while one runs for the item, nothing is asked.
    void refresh_link(const Item& item);
    // Asks for credentials for a download the server refused with 401, and retries it with
    // them; one box at a time, the others wait their turn.
    void ask_sign_in_for(const Item& item);

  Q_SIGNALS:
    // The user chose to end the program (Quit, or closing the window where there is no tray).
    void quit_requested();
    // The Settings dialog stored the user's changes.
    void settings_saved();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Links, text with links and ".txt" files of links open the Add dialog with every link.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    struct PendingEvents;
    // A link refresh in the background, by item id; its outcome is shown for that item alone.
    struct LinkRefresh {
        std::shared_ptr<BgCall> call;
        QString name;
    };

    void build();
    void build_toolbar();
    // The layout kept in the settings: the filter is read before the sidebar is filled, the rest
    // once the widgets exist. A change is saved once it has rested.
    void read_filter();
    void restore_layout();
    void layout_changed();
    void save_layout();
    void save_layout_now();  // a change still waiting is saved at once
    // The keys that have no button of their own (see shortcuts()).
    void build_keys();
    void build_table();
    QWidget* build_details(QWidget* table);
    // Shows or hides the panel and ticks its menu entry, without storing a choice.
    void set_details_shown(bool shown);
    void save_details_height();
    int remembered_details_height() const;
    // Gives the details panel its remembered height, within the splitter's height.
    void size_details();
    void fill_more();
    void fill_side();
    void side_changed(QListWidgetItem* current);
    // The tray icon and its menu, wired to the window's actions.
    void build_tray();
    // Offers copied links for download, as the settings ask.
    void watch_clipboard();
    void drain_events();
    // Opens a download that was to open when done with the desktop's default application.
    void open_when_done(const Item& item);
    // Looks at the queue for the action chosen for when all downloads finish: starts, shows,
    // stops or ends its countdown.
    void watch_queue_end();
    void finish_queue(FinishAction action);
    // The More menu's choice of what happens when all downloads finish.
    void fill_when_done_menu(QMenu& menu);
    // The whole list again: table, sidebar counts, status bar, details.
    void refresh_all(bool force);
    // The details panel for the first selected row; `running` gives the total speed.
    void refresh_details(const std::vector<Item>& running);
    void update_counts(const std::vector<Item>& all);
    void update_status_bar();
    // Names the downloads whose new link is being checked in the status bar; hidden when none.
    void show_link_refreshes();

    std::vector<Item> selected() const;
    void each(const std::function<void(std::int64_t)>& operation);
    void remove_selected();
    void delete_with_files();
    void remove(bool with_files);
    // Takes the finished downloads off the list; their files stay.
    void remove_completed();
    void open_file();
    void open_folder();
    void context_menu(const QPoint& position);
    void copy_links();
    // The speed limit and connections of the selected unfinished HTTP downloads.
    void change_limits();
    // Space: pauses the selection when any of it is queued or running, else resumes it.
    void pause_or_resume();
    // Ctrl+V outside a text field: the Add dialog with every link of the clipboard.
    void add_clipboard_links();
    void show_shortcuts();
    // Whether the table shows every download in queue order (no column sort, filter or search).
    bool whole_queue_shown() const;
    void export_history();
    void open_settings();
    void about();
    // Runs a user action; a failure is logged and shown in a warning box titled `title_key`.
    void guarded(std::string_view title_key, const std::function<void()>& action);

    Manager& manager_;
    std::function<void()> on_restyle_;
    DesktopOps desktop_;
    UpdateOps update_;
    Prompts prompts_;
    FilterKey filter_key_{"status", "all"};
    bool quitting_ = false;
    bool details_sized_ = false;
    bool details_on_selection_ = false;  // the panel opens at the first selection
    bool stale_ = false;                 // changes came while the window was hidden or minimised
    bool was_running_ = false;           // downloads ran at the last refresh
    int idle_ticks_ = 0;                 // refreshes since something last ran
    std::shared_ptr<PendingEvents> pending_;
    FreeSpaceProbe free_space_;
    QueueEnd queue_end_;
    QueueEndNotice* queue_end_notice_ = nullptr;

    std::map<std::string, QAction*> acts_;
    QToolBar* toolbar_ = nullptr;
    QToolButton* more_btn_ = nullptr;
    QMenu* more_menu_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* side_ = nullptr;
    Model* model_ = nullptr;
    SortProxy* sorted_ = nullptr;  // what the view shows: the model in queue or column order
    QTableView* view_ = nullptr;
    QSplitter* table_split_ = nullptr;  // the table above the details panel
    DetailsPanel* details_ = nullptr;
    QTimer* details_save_ = nullptr;  // gathers the moves of one drag into one settings write
    QAction* details_act_ = nullptr;
    QAction* remove_completed_act_ = nullptr;  // in the More menu, enabled while any finished  //
                                               // "Details" in the More menu, checked while shown
    QLabel* lbl_speed_ = nullptr;
    QLabel* lbl_traffic_ = nullptr;
    QLabel* lbl_free_ = nullptr;
    QLabel* lbl_link_refresh_ = nullptr;
    QLabel* lbl_unsaved_ = nullptr;  // shown while a write to the database waits for room
    QAction* quit_act_ = nullptr;    // in the More menu, the tray menu and on the Quit key
    TrayIcon* tray_ = nullptr;
    Notices* notices_ = nullptr;
    ClipboardWatcher* clipboard_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* layout_save_ = nullptr;
    std::map<std::int64_t, LinkRefresh> link_refreshes_;
    std::deque<Item> sign_in_asks_;  // 401 failures waiting for their box
    bool asking_sign_in_ = false;
    // The existence checks of open_file and open_folder, off this thread (a dead network mount
    // can block them for long); a new request drops the outcome of the one before.
    std::shared_ptr<BgCall> file_check_;
    std::shared_ptr<BgCall> folder_check_;
};

}  // namespace orvex::ui
