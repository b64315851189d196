#pragma once
// The callbacks told of changes to the list of downloads.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/manager/item.hpp"
#include "core/manager/listener_event.hpp"

namespace orvex {

using ItemListener = std::function<void(ListenerEvent event, const Item& item)>;

// `mu_` is a leaf: `emit` copies the list under it and calls the listeners with no lock held, so a
// listener may add another or call back into the manager.
class ListenerList {
  public:
    void add(ItemListener listener);
    // Calls each listener with its own copy of `item`; a listener that throws is logged and the
    // others are still called.
    void emit(ListenerEvent event, const Item& item) const;

  private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<const ItemListener>> listeners_;
};

}  // namespace orvex
