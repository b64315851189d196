/*
 * Keeps the listener callbacks and calls them. add appends under the lock. emit copies the list of
 * shared pointers and calls each one outside the lock.
 */
#include "core/manager/listener_list.hpp"

#include <exception>
#include <utility>

#include "core/manager/manager_log.hpp"

namespace orvex {

void ListenerList::add(ItemListener listener) {
    std::lock_guard guard(mu_);
    listeners_.push_back(std::make_shared<const ItemListener>(std::move(listener)));
}

void ListenerList::emit(ListenerEvent event, const Item& item) const {
    std::vector<std::shared_ptr<const ItemListener>> current;
    {
        std::lock_guard guard(mu_);
        // Copying the pointers lets a listener add another during emit without invalidating this
        // loop; the new one first hears the next event.
        current = listeners_;
    }
    for (const auto& listener : current) {
        try {
            const Item copy = item;
            (*listener)(event, copy);
        } catch (...) {
            // Catching everything keeps one failing listener from stopping the rest or reaching
            // the manager's caller.
            manager_log_error("listener failed", std::current_exception());
        }
    }
}

}  // namespace orvex
