#pragma once
// "Speed limit and connections…": changes them for downloads already in the list, queued,
// paused or running; a running one takes the limit at once and the connections at its next piece.
#include <cstdint>
#include <vector>

#include <QDialog>

#include "ui/common/prompts.hpp"

class QDialogButtonBox;

namespace orvex {
class Manager;
}  // namespace orvex

namespace orvex::ui {

class LimitFields;

class LimitsDialog : public QDialog {
    Q_OBJECT

  public:
    // Shows the values of the first of `ids`; OK gives them to every one of them.
    LimitsDialog(Manager& manager, std::vector<std::int64_t> ids, QWidget* parent,
                 Prompts prompts = Prompts::message_boxes());

    LimitFields* fields() const { return fields_; }
    QDialogButtonBox* buttons() const { return buttons_; }

  private:
    // False when the change could not be stored (said in a warning).
    bool apply();

    Manager& manager_;
    std::vector<std::int64_t> ids_;
    Prompts prompts_;
    LimitFields* fields_;
    QDialogButtonBox* buttons_;
};

}  // namespace orvex::ui
