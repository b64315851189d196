#pragma once
// The About dialog: logo, name, version, publisher, description and web page, and the update
// button that checks the update feed, asks, downloads and verifies the installer and starts it.
#include <filesystem>
#include <memory>
#include <optional>

#include <QDialog>

#include "ui/common/desktop_ops.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/run_bg.hpp"

class QLabel;
class QPushButton;

namespace orvex {
class Manager;
}

namespace orvex::ui {

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    // Reads nothing of the manager. Closing the dialog does not stop a running check or download:
    // its messages still appear while the dialog exists.
    AboutDialog(Manager& manager, QWidget* parent, UpdateOps updates,
                Prompts prompts = Prompts::message_boxes());

    // The controls, for the window's tests and the screenshot program.
    struct Controls {
        QLabel* logo;
        QLabel* title;
        QLabel* version;
        QLabel* publisher;
        QLabel* description;
        QLabel* site;
        QPushButton* update;
    };
    const Controls& controls() const { return c_; }

    // The update button's action.
    void check();

  private:
    void checked(BgOutcome<std::optional<UpdateOffer>> outcome);
    void downloaded(BgOutcome<std::filesystem::path> outcome);

    UpdateOps updates_;
    Prompts prompts_;
    Controls c_{};
    std::shared_ptr<BgCall> call_;
};

}  // namespace orvex::ui
