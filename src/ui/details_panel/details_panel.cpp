#include "ui/details_panel/details_panel.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/manager/manager.hpp"
#include "ui/common/texts.hpp"
#include "ui/details_panel/connections_view.hpp"
#include "ui/details_panel/facts_view.hpp"
#include "ui/details_panel/piece_map_widget.hpp"
#include "ui/details_panel/speed_graph_widget.hpp"
#include "ui/dialogs/limits_dialog.hpp"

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

bool stood_still(const SpeedHistory& history) {
    return std::all_of(history.samples().begin(), history.samples().end(),
                       [](double sample) { return sample <= 0.0; });
}

}  // namespace

// The manager reports removals on the thread that made them; the panel takes them at its next
// refresh.
struct DetailsPanel::Removed {
    std::mutex mutex;
    std::vector<std::int64_t> ids;
};

DetailsPanel::DetailsPanel(Manager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), removed_(std::make_shared<Removed>()) {
    manager_.on(
        [removed = std::weak_ptr<Removed>(removed_)](ListenerEvent event, const Item& item) {
            if (event != ListenerEvent::removed) {
                return;
            }
            if (const auto ids = removed.lock()) {
                std::lock_guard guard(ids->mutex);
                ids->ids.push_back(item.id);
            }
        });
    setObjectName(QStringLiteral("details"));
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("details_title"));
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    limits_button_ = new QPushButton;
    limits_button_->setObjectName(QStringLiteral("limits"));
    limits_button_->hide();
    connect(limits_button_, &QPushButton::clicked, this, [this] {
        if (!shown_id_) {
            return;
        }
        LimitsDialog dialog(manager_, {*shown_id_}, window());
        dialog.setLayoutDirection(window()->layoutDirection());
        dialog.exec();
    });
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
    columns->addWidget(facts_, 3);
    columns->addWidget(connections_, 5);
    columns->addWidget(titled(graph_title_, graph_), 3);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    auto* title_row = new QHBoxLayout;
    title_row->addWidget(title_, 1);
    title_row->addWidget(limits_button_);
    layout->addLayout(title_row);
    layout->addWidget(pieces_title_);
    layout->addWidget(piece_map_);
    layout->addLayout(columns, 1);
    retranslate();
}

DetailsPanel::~DetailsPanel() = default;

void DetailsPanel::retranslate() {
    setAccessibleName(text_of("details"));
    limits_button_->setText(label_of("limits"));
    connections_->retranslate();
    facts_->retranslate();
    set_titles();
}

void DetailsPanel::set_titles() {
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

std::vector<std::int64_t> DetailsPanel::speed_history_ids() const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, history] : item_speeds_) {
        ids.push_back(id);
    }
    return ids;
}

void DetailsPanel::sample(const std::vector<Item>& running) {
    std::vector<std::int64_t> removed;
    {
        std::lock_guard guard(removed_->mutex);
        removed.swap(removed_->ids);
    }
    for (const std::int64_t id : removed) {
        item_speeds_.erase(id);
    }
    std::map<std::int64_t, double> now;
    for (const Item& item : running) {
        now[item.id] = item.speed;
        item_speeds_.try_emplace(item.id);
    }
    for (auto it = item_speeds_.begin(); it != item_speeds_.end();) {
        const auto speed = now.find(it->first);
        it->second.push(speed != now.end() ? speed->second : 0.0);
        // A download that stood still for the whole window has nothing left to draw.
        it = stood_still(it->second) && it->second.samples().size() == kSpeedSamples
                 ? item_speeds_.erase(it)
                 : std::next(it);
    }
    total_speeds_.push(
        std::accumulate(running.begin(), running.end(), 0.0,
                        [](double sum, const Item& item) { return sum + item.speed; }));
}

void DetailsPanel::refresh(const Item* selected, const std::vector<Item>& running) {
    const std::optional<std::int64_t> id =
        selected != nullptr ? std::optional<std::int64_t>(selected->id) : std::nullopt;
    if (id != shown_id_) {
        shown_id_ = id;
        set_titles();
    }
    // The histories go on while the panel is hidden, so the graph is whole when it opens.
    sample(running);
    if (!isVisible()) {
        return;
    }

    const std::int64_t limit = manager_.limiter_rate();
    const std::optional<double> limit_line =
        limit > 0 ? std::optional<double>(static_cast<double>(limit)) : std::nullopt;
    limits_button_->setVisible(selected != nullptr && selected->kind == ItemKind::http &&
                               selected->status != Status::completed);
    if (selected == nullptr) {
        piece_map_->set_layout({});
        connections_->set_pieces({});
        facts_->show_item(nullptr);
        graph_->set_samples(total_speeds_.samples(), limit_line);
        return;
    }
    const QString name = QString::fromStdString(selected->filename);
    if (title_->text() != name) {
        title_->setText(name);
    }
    show_pieces(*selected, selected->status == Status::downloading);
    facts_->show_item(selected);
    const auto history = item_speeds_.find(selected->id);
    graph_->set_samples(
        history != item_speeds_.end() ? history->second.samples() : std::deque<double>{},
        limit_line);
}

void DetailsPanel::show_pieces(const Item& selected, bool running) {
    // Only an unfinished HTTP download can have pieces: the engine copies those of the item
    // shown here, while it runs or from its stored metadata, and only while it is seen.
    std::optional<std::vector<PieceView>> pieces;
    if (selected.kind == ItemKind::http && selected.status != Status::completed) {
        pieces = manager_.pieces(selected.id);
        if (!pieces) {
            // No copy yet (at most one refresh): a bare bar rather than a guess at the pieces.
            piece_map_->set_layout({});
            connections_->set_pieces({});
            return;
        }
    }
    const std::vector<PieceView> shown = pieces.value_or(std::vector<PieceView>{});
    piece_map_->set_layout(piece_map_layout(shown, selected.size, selected.downloaded, running));
    connections_->set_pieces(shown);
}

}  // namespace orvex::ui
