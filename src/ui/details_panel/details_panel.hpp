#pragma once
// The panel below the downloads table: the piece map, the connections, the speed graph and the
// facts of the first selected download; the whole program's speed when nothing is selected.
// The window feeds it on every refresh; it asks the manager for pieces only while it is shown.
// It keeps the speed of every download that ran in the last 120 s, so that another selection
// finds its graph whole.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "core/manager/item.hpp"
#include "ui/details_panel/speed_graph_scale.hpp"

class QLabel;
class QPushButton;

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
    ~DetailsPanel() override;

    // One refresh, one speed sample: `selected` is the first selected download (a copy from the
    // same snapshot as the table), or none; `running` the downloads that run now.
    void refresh(const Item* selected, const std::vector<Item>& running);
    void retranslate();

    // The downloads whose speed history is kept: those that ran in the last 120 s and were not
    // removed since.
    std::vector<std::int64_t> speed_history_ids() const;

    std::optional<std::int64_t> shown_id() const { return shown_id_; }
    PieceMapWidget* piece_map() const { return piece_map_; }
    SpeedGraphWidget* graph() const { return graph_; }
    ConnectionsView* connections() const { return connections_; }
    FactsView* facts() const { return facts_; }
    QLabel* title() const { return title_; }
    // "Speed limit and connections…" of the download shown; only for an unfinished HTTP one.
    QPushButton* limits_button() const { return limits_button_; }

  private:
    struct Removed;

    void set_titles();
    // Takes one sample for every download with a history or running now, and drops the
    // histories of removed downloads and of those that stood still for 120 s.
    void sample(const std::vector<Item>& running);
    void show_pieces(const Item& selected, bool running);

    Manager& manager_;
    std::shared_ptr<Removed> removed_;  // ids the manager reported removed, shared with its thread
    std::optional<std::int64_t> shown_id_;
    std::map<std::int64_t, SpeedHistory> item_speeds_;
    SpeedHistory total_speeds_;

    QLabel* title_ = nullptr;
    QPushButton* limits_button_ = nullptr;
    QLabel* pieces_title_ = nullptr;
    QLabel* graph_title_ = nullptr;
    PieceMapWidget* piece_map_ = nullptr;
    ConnectionsView* connections_ = nullptr;
    SpeedGraphWidget* graph_ = nullptr;
    FactsView* facts_ = nullptr;
};

}  // namespace orvex::ui
