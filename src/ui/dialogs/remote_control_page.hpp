#pragma once
// The Settings dialog's "Remote control" page: whether the window serves aria2's JSON-RPC
// interface, on which port and addresses, and the secret that front-ends send.
#include <filesystem>
#include <string>

#include <QWidget>

#include "core/db/settings.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvex::ui {

class RemoteControlPage : public QWidget {
    Q_OBJECT

  public:
    // `secret_file` holds the secret (see core/rpc/rpc_secret.hpp); the page makes one when
    // there is none yet, so that it can be shown before the interface is turned on.
    RemoteControlPage(const Settings& settings, std::filesystem::path secret_file,
                      QWidget* parent = nullptr);

    struct Controls {
        QCheckBox* enabled;
        QSpinBox* port;
        QCheckBox* listen_all;
        QLineEdit* secret;
        QPushButton* regenerate;
        QPushButton* copy;
    };
    const Controls& controls() const { return c_; }

    // "rpc_enabled", "rpc_port" and "rpc_listen_all" as chosen.
    Settings values() const;
    // Puts a secret made by Regenerate in the file; nothing when none was made. Throws
    // std::system_error when the file cannot be written.
    void store_secret();

  private:
    std::filesystem::path secret_file_;
    Controls c_{};
    bool regenerated_ = false;
};

}  // namespace orvex::ui
