#include "app/shell/update_at_start.hpp"

#include <chrono>
#include <optional>

#include "ui/common/texts.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/main_window/notices.hpp"

namespace orvex::app {

std::shared_ptr<ui::BgCall> check_updates_at_start(ui::MainWindow& window,
                                                   const ui::UpdateOps& update) {
    return ui::run_bg([check = update.check] { return check(); }, &window,
                      [window = &window](ui::BgOutcome<std::optional<ui::UpdateOffer>> outcome) {
                          if (outcome.error || !outcome.result || !*outcome.result) {
                              return;
                          }
                          window->notices().show(
                              {ui::text_of("check_update"),
                               ui::text_of("update_available", {{"v", (*outcome.result)->version}}),
                               false,
                               std::chrono::milliseconds(5000),
                               {}});
                      });
}

}  // namespace orvex::app
