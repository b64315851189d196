#pragma once
// The Add dialog's choices for a download's end: open the file once it is complete, and look
// for a checksum file beside the link when no SHA-256 is typed.
#include <nlohmann/json.hpp>

#include <QWidget>

class QCheckBox;

namespace orvex::ui {

class FinishBoxes : public QWidget {
  public:
    explicit FinishBoxes(QWidget* parent = nullptr);

    QCheckBox* open_when_done() const { return open_when_done_; }
    QCheckBox* checksum_lookup() const { return checksum_lookup_; }
    // Sets the keys "open_when_done" and "checksum_lookup" of a new download's `extra` for the
    // boxes that are ticked.
    void fill(nlohmann::json& extra) const;

  private:
    QCheckBox* open_when_done_;
    QCheckBox* checksum_lookup_;
};

}  // namespace orvex::ui
