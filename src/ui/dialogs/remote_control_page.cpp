#include "ui/dialogs/remote_control_page.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/log/log.hpp"
#include "core/manager/limits.hpp"
#include "core/rpc/rpc_secret.hpp"
#include "ui/common/texts.hpp"

namespace orvex::ui {

RemoteControlPage::RemoteControlPage(const Settings& settings, std::filesystem::path secret_file,
                                     QWidget* parent)
    : QWidget(parent), secret_file_(std::move(secret_file)) {
    auto* form = new QFormLayout(this);
    auto* help = new QLabel(text_of("rpc_help"), this);
    help->setWordWrap(true);
    form->addRow(help);

    c_.enabled = new QCheckBox(label_of("rpc_enabled"), this);
    c_.enabled->setChecked(setting_bool(settings, "rpc_enabled"));
    form->addRow(c_.enabled);

    c_.port = new QSpinBox(this);
    c_.port->setRange(1, 65535);
    c_.port->setValue(static_cast<int>(setting_int(settings, "rpc_port", 6800)));
    c_.port->setAccessibleName(text_of("rpc_port"));
    form->addRow(label_of("rpc_port"), c_.port);

    c_.listen_all = new QCheckBox(label_of("rpc_listen_all"), this);
    c_.listen_all->setChecked(setting_bool(settings, "rpc_listen_all"));
    form->addRow(c_.listen_all);

    std::string secret;
    try {
        secret = rpc::load_or_create_secret(secret_file_);
    } catch (const std::exception&) {
        // Regenerate makes one that OK stores.
        program_log().error("reading the remote-control secret failed", std::current_exception());
    }
    c_.secret = new QLineEdit(QString::fromStdString(secret), this);
    c_.secret->setReadOnly(true);
    c_.secret->setAccessibleName(text_of("rpc_secret"));
    c_.regenerate = new QPushButton(label_of("rpc_regenerate"), this);
    c_.copy = new QPushButton(label_of("rpc_copy"), this);
    auto* secret_row = new QHBoxLayout;
    secret_row->addWidget(c_.secret, 1);
    secret_row->addWidget(c_.regenerate);
    secret_row->addWidget(c_.copy);
    form->addRow(label_of("rpc_secret"), secret_row);

    connect(c_.regenerate, &QPushButton::clicked, this, [this] {
        c_.secret->setText(QString::fromStdString(rpc::new_secret()));
        regenerated_ = true;
    });
    connect(c_.copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(c_.secret->text()); });
}

Settings RemoteControlPage::values() const {
    return {{"rpc_enabled", c_.enabled->isChecked()},
            {"rpc_port", c_.port->value()},
            {"rpc_listen_all", c_.listen_all->isChecked()}};
}

void RemoteControlPage::store_secret() {
    if (regenerated_) {
        rpc::store_secret(secret_file_, c_.secret->text().toStdString());
        regenerated_ = false;
    }
}

}  // namespace orvex::ui
