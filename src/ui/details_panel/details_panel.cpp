#include "ui/details_panel/details_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/manager/manager.hpp"
#include "ui/details_panel/connections_view.hpp"
#include "ui/details_panel/facts_view.hpp"
#include "ui/details_panel/piece_map_widget.hpp"
#include "ui/details_panel/speed_graph_widget.hpp"
#include "ui/dialogs/texts.hpp"

namespace orvex::ui {
namespace {

QWidget* titled(QLabel* title, QWidget* body) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(body, 1);
    return box;
}

QLabel* hint_label() {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("hint"));
    return label;
}

}  // namespace

DetailsPanel::DetailsPanel(Manager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("details"));
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("details_title"));
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    pieces_title_ = hint_label();
    graph_title_ = hint_label();
    piece_map_ = new PieceMapWidget;
    piece_map_->setObjectName(QStringLiteral("piece_map"));
    connections_ = new ConnectionsView;
    graph_ = new SpeedGraphWidget;
    graph_->setObjectName(QStringLiteral("speed_graph"));
    facts_ = new FactsView;

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    columns->addWidget(facts_, 4);
    columns->addWidget(connections_, 4);
    columns->addWidget(titled(graph_title_, graph_), 3);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    layout->addWidget(title_);
    layout->addWidget(pieces_title_);
    layout->addWidget(piece_map_);
    layout->addLayout(columns, 1);
    retranslate();
}

void DetailsPanel::retranslate() {
    setAccessibleName(text_of("details"));
    connections_->retranslate();
    facts_->retranslate();
    _set_titles();
}

void DetailsPanel::_set_titles() {
    const bool any = shown_id_.has_value();
    if (!any) {
        title_->setText(text_of("no_selection"));
    }
    pieces_title_->setText(text_of("piece_map"));
    pieces_title_->setVisible(any);
    piece_map_->setVisible(any);
    piece_map_->setAccessibleName(text_of("piece_map"));
    const QString graph_name = any ? text_of("speed_graph") : text_of("total_speed");
    graph_title_->setText(graph_name);
    graph_->setAccessibleName(graph_name);
}

void DetailsPanel::refresh(const Item* selected, double total_speed) {
    const std::optional<std::int64_t> id =
        selected != nullptr ? std::optional<std::int64_t>(selected->id) : std::nullopt;
    if (id != shown_id_) {
        shown_id_ = id;
        item_speeds_.clear();
        _set_titles();
    }
    // The histories go on while the panel is hidden, so the graph is whole when it opens.
    total_speeds_.push(total_speed);
    const bool running = selected != nullptr && selected->status == Status::downloading;
    if (selected != nullptr) {
        item_speeds_.push(running ? selected->speed : 0.0);
    }
    if (!isVisible()) {
        return;
    }

    const std::int64_t limit = manager_.limiter_rate();
    const std::optional<double> limit_line =
        limit > 0 ? std::optional<double>(static_cast<double>(limit)) : std::nullopt;
    if (selected == nullptr) {
        piece_map_->set_layout({});
        connections_->set_pieces({});
        facts_->show_item(nullptr);
        graph_->set_samples(total_speeds_.samples(), limit_line);
        return;
    }
    // The engine copies pieces only for the item shown here, and only while it is seen.
    const std::vector<PieceView> pieces = running && selected->kind == ItemKind::http
                                              ? manager_.pieces(selected->id)
                                              : std::vector<PieceView>{};
    const QString name = QString::fromStdString(selected->filename);
    if (title_->text() != name) {
        title_->setText(name);
    }
    piece_map_->set_layout(piece_map_layout(pieces, selected->size, selected->downloaded, running));
    connections_->set_pieces(pieces);
    facts_->show_item(selected);
    graph_->set_samples(item_speeds_.samples(), limit_line);
}

}  // namespace orvex::ui
