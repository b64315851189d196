#pragma once
// A main window over a sandboxed manager, with the desktop, the updater and the message boxes
// replaced by recorders.
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "core/manager/manager.hpp"
#include "manager_sandbox.hpp"
#include "ui/common/desktop_ops.hpp"
#include "ui/common/prompts.hpp"
#include "ui/main_window/main_window.hpp"

namespace orvex::test {

struct PromptLog {
    std::vector<std::pair<QString, QString>> shown;  // kind + ": " + title, text
    std::deque<bool> answers;                        // for questions; No when none is left
    bool opt_out = false;  // the answer's "do not ask again", where a question offers it
};

struct DesktopLog {
    std::vector<std::pair<std::filesystem::path, bool>> folders;  // path, select
    std::vector<std::filesystem::path> files;
    std::vector<ui::Notice> notices;              // through the desktop's notification service
    std::vector<std::filesystem::path> finished;  // files told as finished
    std::vector<FinishAction> power;              // suspend or power off asked for
    QString power_refusal;  // when set, every suspend or power off is refused with it
};

class WindowFixture {
  public:
    // `items` are stored before the manager opens the database.
    // The manager (and the window's timing) runs on `clock` when one is given.
    explicit WindowFixture(const std::vector<Item>& items = {},
                           std::shared_ptr<const Clock> clock = nullptr);
    ~WindowFixture();

    // Ends the window and the manager, then starts both again on the same data folder, as the
    // next start of the program would.
    void restart();

    Manager& manager() { return *manager_; }
    ui::MainWindow& window() { return *window_; }
    std::filesystem::path downloads() const { return sandbox_.downloads(); }
    const std::filesystem::path& root() const { return sandbox_.root(); }
    PromptLog& prompts() { return *prompt_log_; }
    DesktopLog& desktop() { return *desktop_log_; }

    // The file names of the table's rows, in queue order.
    std::vector<std::string> shown_names();
    // The file names of the table's rows in the order the view shows them.
    std::vector<std::string> view_names();
    // The sidebar's texts, in order.
    std::vector<QString> side_texts();
    // Selects the rows whose items have these names.
    void select_names(const std::vector<std::string>& names);
    std::vector<std::string> selected_names();

  private:
    void open();

    ManagerSandbox sandbox_;
    std::shared_ptr<PromptLog> prompt_log_ = std::make_shared<PromptLog>();
    std::shared_ptr<DesktopLog> desktop_log_ = std::make_shared<DesktopLog>();
    std::unique_ptr<Manager> manager_;
    std::unique_ptr<ui::MainWindow> window_;
};

}  // namespace orvex::test
