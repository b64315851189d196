/*
 * Shows the program's identity and runs the update in two background steps driven from the button.
 * check disables the button and runs the feed query through run_bg. checked reports a failure or
 * an up-to-date program, or asks and then runs the offer's download the same way. downloaded
 * reports the failure or starts the installer. call_ keeps the running step's handle, so each
 * outcome reaches the dialog only while that handle lives.
 */
#include "ui/about/about_dialog.hpp"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/i18n/i18n.hpp"
#include "core/paths/paths.hpp"
#include "core/program/identity.hpp"
#include "ui/common/texts.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::ui {
namespace {

constexpr int kLogoWidth = 300;

// Converts using the view's explicit size, so the text needs no terminating null.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* centred(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

AboutDialog::AboutDialog(Manager& /*manager*/, QWidget* parent, UpdateOps updates, Prompts prompts)
    : QDialog(parent), updates_(std::move(updates)), prompts_(std::move(prompts)) {
    setWindowTitle(text_of("about"));
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);

    c_.logo = new QLabel(this);
    c_.logo->setAlignment(Qt::AlignCenter);
    // A missing or unreadable logo leaves the label empty rather than failing; a loaded one is
    // scaled to 300 pixels wide, keeping its proportions.
    const QPixmap logo(QString::fromStdString(resource("assets", "logo.png").string()));
    if (!logo.isNull()) {
        c_.logo->setPixmap(logo.scaledToWidth(kLogoWidth, Qt::SmoothTransformation));
    }
    // The title alone is rich text, for the accent colour, so the translated name is escaped
    // before it goes into the markup.
    c_.title = new QLabel(QStringLiteral("<h2 style=\"color:%1\">%2</h2>")
                              .arg(qs(theme::ACCENT), text_of("app_title").toHtmlEscaped()),
                          this);
    c_.title->setTextFormat(Qt::RichText);
    c_.title->setAlignment(Qt::AlignCenter);
    c_.version = centred(text_of("version") + QLatin1Char(' ') + qs(program::kVersion), this);
    // Shows program::PUBLISHER when the language is "ar", and program::PUBLISHER_EN for any other.
    c_.publisher =
        centred(qs(i18n::lang() == "ar" ? program::PUBLISHER : program::PUBLISHER_EN), this);
    c_.description = centred(text_of("about_text"), this);
    c_.description->setWordWrap(true);
    const QString site = qs(program::SITE).toHtmlEscaped();
    c_.site = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color:%2\">%1</a>").arg(site, qs(theme::ACCENT)),
        this);
    c_.site->setTextFormat(Qt::RichText);
    c_.site->setAlignment(Qt::AlignCenter);
    c_.site->setOpenExternalLinks(true);
    c_.update = new QPushButton(label_of("check_update"), this);
    // The dialog's only button is its default one, which the theme draws bold: sized in a
    // normal weight, its bold text was cut at both ends.
    QFont bold = c_.update->font();
    bold.setBold(true);
    c_.update->setFont(bold);

    for (QWidget* w : {static_cast<QWidget*>(c_.logo), static_cast<QWidget*>(c_.title),
                       static_cast<QWidget*>(c_.version), static_cast<QWidget*>(c_.publisher),
                       static_cast<QWidget*>(c_.description), static_cast<QWidget*>(c_.site)}) {
        column->addWidget(w);
    }
    column->addWidget(c_.update, 0, Qt::AlignHCenter);
    connect(c_.update, &QPushButton::clicked, this, [this] { check(); });
}

void AboutDialog::check() {
    // Replacing call_ drops any earlier handle and with it that handle's delivery; the disabled
    // button keeps a second click from doing so while a step runs.
    c_.update->setEnabled(false);
    call_ = run_bg(updates_.check, this, [this](BgOutcome<std::optional<UpdateOffer>> outcome) {
        checked(std::move(outcome));
    });
}

void AboutDialog::checked(BgOutcome<std::optional<UpdateOffer>> outcome) {
    c_.update->setEnabled(true);
    const QString title = text_of("check_update");
    if (outcome.error) {
        prompts_.warning(this, title, text_of("update_failed"));
        return;
    }
    // result is set whenever error is null; an empty optional inside it means the feed named no
    // newer version.
    if (!*outcome.result) {
        prompts_.information(this, title, text_of("up_to_date"));
        return;
    }
    const UpdateOffer offer = std::move(**outcome.result);
    // A No leaves the button enabled, as it was set at the top of checked; the offer's version
    // fills the "v" placeholder.
    if (!prompts_.question(this, title, text_of("update_available", {{"v", offer.version}}))) {
        return;
    }
    c_.update->setEnabled(false);
    call_ = run_bg(offer.download, this, [this](BgOutcome<std::filesystem::path> installer) {
        downloaded(std::move(installer));
    });
}

void AboutDialog::downloaded(BgOutcome<std::filesystem::path> outcome) {
    c_.update->setEnabled(true);
    const QString title = text_of("check_update");
    if (outcome.error) {
        prompts_.warning(this, title,
                         text_of("update_failed") + QLatin1Char('\n') +
                             QString::fromStdString(outcome.message()));
        return;
    }
    prompts_.information(this, title, text_of("update_verified"));
    try {
        // A failure to start the installer is shown with the exception's text, after the verified
        // message.
        updates_.start_installer(*outcome.result);
    } catch (const std::exception& e) {
        prompts_.warning(
            this, title,
            text_of("update_failed") + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
}

}  // namespace orvex::ui
