#include "ui/details_panel/facts_view.hpp"

#include <array>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/i18n/i18n.hpp"
#include "ui/common/item_texts.hpp"
#include "ui/common/texts.hpp"
#include "ui/details_panel/elided_label.hpp"

namespace orvex::ui {
namespace {

// The rows, in order, by the text key of their name.
constexpr std::array<std::string_view, 9> kFactKeys = {
    "link",      "destination", "col_size", "expected_sha256", "error",
    "col_added", "completed",   "quality",  "format"};

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Long outside texts are shortened in the middle, which keeps a path's file name and a link's
// end in view; an error sentence at its end; times, sizes and formats are never shortened.
Qt::TextElideMode elide_mode(std::string_view key) {
    if (key == "link" || key == "destination" || key == "expected_sha256") {
        return Qt::ElideMiddle;
    }
    return key == "error" ? Qt::ElideRight : Qt::ElideNone;
}

QString quality_of(const Item& item) {
    const nlohmann::json& extra = item.extra.get();
    if (extra.value("audio_only", false)) {
        return text_of("audio_mp3");
    }
    const nlohmann::json& height = item.extra["height"];
    if (height.is_number_integer()) {
        return QString::number(height.get<long long>()) + u'p';
    }
    return text_of("best");
}

QString format_of(const Item& item) {
    if (item.extra.get().value("audio_only", false)) {
        return QStringLiteral("mp3");
    }
    const nlohmann::json& container = item.extra["container"];
    return container.is_string() ? qs(container.get<std::string>()) : QString();
}

}  // namespace

FactsView::FactsView(QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(4);
    grid_->setColumnStretch(1, 1);
    int line = 0;
    for (const std::string_view key : kFactKeys) {
        Row row{key, new QLabel, new ElidedLabel(elide_mode(key))};
        row.name->setObjectName(QStringLiteral("hint"));
        row.value->setObjectName(QStringLiteral("fact_") + qs(key));
        grid_->addWidget(row.name, line, 0, Qt::AlignTop);
        grid_->addWidget(row.value, line, 1);
        if (key == "link") {
            // On a line of its own below the link: beside it, it would leave the link no room.
            copy_ = new QPushButton;
            copy_->setObjectName(QStringLiteral("copy_link"));
            connect(copy_, &QPushButton::clicked, this,
                    [this] { QApplication::clipboard()->setText(value_of("link")); });
            grid_->addWidget(copy_, ++line, 1, Qt::AlignLeading);
        }
        rows_.push_back(row);
        ++line;
    }
    grid_->setRowStretch(line, 1);
    retranslate();
    show_item(nullptr);
}

void FactsView::retranslate() {
    for (const Row& row : rows_) {
        row.name->setText(text_of(row.key));
        row.value->setAccessibleName(text_of(row.key));
    }
    copy_->setText(label_of("copy_link"));
    copy_->setAccessibleName(text_of("copy_link"));
}

void FactsView::show_item(const Item* item) {
    if (item == nullptr) {
        for (const Row& row : rows_) {
            set(row.key, {});
        }
        return;
    }
    const bool video = item->kind == ItemKind::video;
    set("link", qs(item->url));
    set("destination", qs(item->path.empty() ? item->dest_dir : item->path));
    set("col_size", size_text(*item));
    set("expected_sha256", qs(item->sha256));
    set("error", item->error.empty() ? QString() : qs(i18n::error_text(item->error)));
    set("col_added", time_text(item->added_at));
    set("completed", item->completed_at ? time_text(*item->completed_at) : QString());
    set("quality", video ? quality_of(*item) : QString());
    set("format", video ? format_of(*item) : QString());
}

QString FactsView::value_of(std::string_view key) const {
    for (const Row& row : rows_) {
        if (row.key == key) {
            return row.value->isHidden() ? QString() : row.value->full_text();
        }
    }
    return {};
}

void FactsView::set(std::string_view key, const QString& value) {
    for (const Row& row : rows_) {
        if (row.key != key) {
            continue;
        }
        row.value->set_full_text(value);
        const bool shown = !value.isEmpty();
        row.name->setVisible(shown);
        row.value->setVisible(shown);
        if (key == "link") {
            copy_->setVisible(shown);
        }
    }
}

}  // namespace orvex::ui
