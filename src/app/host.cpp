/*
 * Locked insert and lookup in the type-keyed map behind Host::manage and Host::state.
 */
#include "app/host.h"

namespace vornex {

bool Host::register_state(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(states_mutex_);
    // emplace keeps an existing entry, so a repeated type returns false.
    return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> Host::find_state(std::type_index type) const {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
}

}  // namespace vornex
