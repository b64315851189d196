// The window's layout kept in the settings from one start to the next: its place and size, the
// table's column widths, order and sort, and the sidebar's filter. The details panel keeps its
// own height and visibility ("details_height", "details_visible").
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include "core/log/log.hpp"
#include "core/manager/manager.hpp"
#include "ui/downloads_table/columns.hpp"
#include "ui/main_window/main_window.hpp"

namespace orvex::ui {
namespace {

constexpr int kColumnCount = static_cast<int>(COLS.size());
// A resize or a drag is saved once it has rested this long, not at every pixel.
constexpr std::chrono::milliseconds kLayoutSaveDelay{400};

bool is_side_filter(const FilterKey& filter) {
    for (const SideEntry& entry : side_entries()) {
        if (entry.filter == filter) {
            return true;
        }
    }
    return false;
}

// A list of kColumnCount whole numbers, or empty.
std::vector<int> column_numbers(const nlohmann::json& value) {
    std::vector<int> numbers;
    if (!value.is_array() || value.size() != static_cast<std::size_t>(kColumnCount)) {
        return numbers;
    }
    for (const auto& number : value) {
        if (!number.is_number_integer()) {
            return {};
        }
        numbers.push_back(number.get<int>());
    }
    return numbers;
}

}  // namespace

void MainWindow::read_filter() {
    const auto stored = manager_.setting("side_filter");
    if (stored.is_object() && stored.value("kind", nlohmann::json()).is_string() &&
        stored.value("key", nlohmann::json()).is_string()) {
        FilterKey filter{stored["kind"].get<std::string>(), stored["key"].get<std::string>()};
        if (is_side_filter(filter)) {
            filter_key_ = std::move(filter);
        }
    }
}

void MainWindow::restore_layout() {
    const auto geometry = manager_.setting("window_geometry");
    if (!geometry.is_string() || !restoreGeometry(QByteArray::fromBase64(
                                     QByteArray::fromStdString(geometry.get<std::string>())))) {
        resize(1180, 680);
    }

    QHeaderView* header = view_->horizontalHeader();
    const auto columns = manager_.setting("table_columns");
    if (columns.is_object()) {
        const std::vector<int> widths = column_numbers(columns.value("widths", nlohmann::json()));
        for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
            // The name column takes whatever width is left.
            if (column != col_name && widths[static_cast<std::size_t>(column)] > 0) {
                header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
            }
        }
        // Visual position by position: the column that stands there.
        const std::vector<int> order = column_numbers(columns.value("order", nlohmann::json()));
        std::vector<int> sorted_order = order;
        std::sort(sorted_order.begin(), sorted_order.end());
        if (!order.empty() &&
            std::adjacent_find(sorted_order.begin(), sorted_order.end()) == sorted_order.end() &&
            sorted_order.front() == 0 && sorted_order.back() == kColumnCount - 1) {
            for (int place = 0; place < kColumnCount; ++place) {
                header->moveSection(header->visualIndex(order[static_cast<std::size_t>(place)]),
                                    place);
            }
        }
        const auto sort = columns.value("sort", nlohmann::json());
        if (sort.is_number_integer() && sort.get<int>() >= 0 && sort.get<int>() < kColumnCount) {
            header->setSortIndicator(sort.get<int>(), columns.value("descending", false)
                                                          ? Qt::DescendingOrder
                                                          : Qt::AscendingOrder);
        }
    }

    layout_save_ = new QTimer(this);
    layout_save_->setSingleShot(true);
    layout_save_->setInterval(kLayoutSaveDelay);
    connect(layout_save_, &QTimer::timeout, this, [this] { save_layout(); });
    const auto later = [this] { layout_changed(); };
    connect(header, &QHeaderView::sectionResized, this, later);
    connect(header, &QHeaderView::sectionMoved, this, later);
    connect(header, &QHeaderView::sortIndicatorChanged, this, later);
}

void MainWindow::layout_changed() {
    if (layout_save_ != nullptr && isVisible()) {
        layout_save_->start();
    }
}

void MainWindow::save_layout() {
    layout_save_->stop();
    QHeaderView* header = view_->horizontalHeader();
    nlohmann::json widths = nlohmann::json::array();
    nlohmann::json order = nlohmann::json::array();
    for (int column = 0; column < kColumnCount; ++column) {
        widths.push_back(header->sectionSize(column));
        order.push_back(header->logicalIndex(column));
    }
    Settings layout{
        {"window_geometry", saveGeometry().toBase64().toStdString()},
        {"table_columns",
         {{"widths", widths},
          {"order", order},
          {"sort", header->sortIndicatorSection()},
          {"descending", header->sortIndicatorOrder() == Qt::DescendingOrder}}},
        {"side_filter", {{"kind", filter_key_.kind}, {"key", filter_key_.key}}},
    };
    try {
        manager_.set_settings(layout);
    } catch (const std::exception&) {
        // The layout is a convenience: a full disk is reported where the user changes data.
        program_log().error("saving the window's layout failed", std::current_exception());
    }
}

void MainWindow::save_layout_now() {
    if (layout_save_ != nullptr && layout_save_->isActive()) {
        save_layout();
    }
    if (details_save_->isActive()) {
        details_save_->stop();
        save_details_height();
    }
}

}  // namespace orvex::ui
