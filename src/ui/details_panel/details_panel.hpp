#pragma once
// The panel below the downloads table: the piece map, the connections, the speed graph and the
// facts of the first selected download; the whole program's speed when nothing is selected.
// The window feeds it on every refresh; it asks the manager for pieces only while it is shown.
#include <cstdint>
#include <optional>

#include <QWidget>

#include "core/manager/item.hpp"
#include "ui/details_panel/speed_graph_scale.hpp"

class QLabel;

namespace orvex {
class Manager;
}

namespace orvex::ui {

class ConnectionsView;
class FactsView;
class PieceMapWidget;
class SpeedGraphWidget;

class DetailsPanel : public QWidget {
    Q_OBJECT

  public:
    explicit DetailsPanel(Manager& manager, QWidget* parent = nullptr);

    // One refresh: `selected` is the first selected download (a copy from the same snapshot
    // as the table), or none; `total_speed` the program's speed in bytes per second.
    void refresh(const Item* selected, double total_speed);
    void retranslate();

    std::optional<std::int64_t> shown_id() const { return shown_id_; }
    PieceMapWidget* piece_map() const { return piece_map_; }
    SpeedGraphWidget* graph() const { return graph_; }
    ConnectionsView* connections() const { return connections_; }
    FactsView* facts() const { return facts_; }
    QLabel* title() const { return title_; }

  private:
    void _set_titles();

    Manager& manager_;
    std::optional<std::int64_t> shown_id_;
    SpeedHistory item_speeds_;
    SpeedHistory total_speeds_;

    QLabel* title_ = nullptr;
    QLabel* pieces_title_ = nullptr;
    QLabel* graph_title_ = nullptr;
    PieceMapWidget* piece_map_ = nullptr;
    ConnectionsView* connections_ = nullptr;
    SpeedGraphWidget* graph_ = nullptr;
    FactsView* facts_ = nullptr;
};

}  // namespace orvex::ui
