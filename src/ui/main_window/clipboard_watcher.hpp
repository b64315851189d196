#pragma once
// Watches the clipboard while "watch_clipboard" is on: a copied http or https link to a file of
// a watched type ("watch_clipboard_types") is offered for download in a small notice. The same
// link is not offered twice in a row, nor a link already in the list, nor a copy made inside
// the program. Never on Wayland, where the clipboard cannot be read from the background.
#include <QObject>
#include <QPointer>
#include <QString>

namespace orvex {
class Manager;
}

namespace orvex::ui {

class LinkOffer;

class ClipboardWatcher : public QObject {
    Q_OBJECT

  public:
    ClipboardWatcher(Manager& manager, QObject* parent);
    ~ClipboardWatcher() override;

    // The notice on screen; null when none is.
    LinkOffer* offer() const;

  Q_SIGNALS:
    // The user chose Download for `link`.
    void download(const QString& link);

  private:
    void clipboard_changed();

    Manager& manager_;
    QString last_offered_;
    QPointer<LinkOffer> offer_;
};

}  // namespace orvex::ui
