/*
 * Turns presses of the two registered global shortcuts into page events; releases and other
 * combinations emit nothing.
 */
#include "app/shortcuts.h"

namespace vornex {

void handle_global_shortcut(Host& host, const Shortcut& shortcut, ShortcutState state) {
    if (state != ShortcutState::pressed) return;
    if (shortcut == save_shortcut)
        host.emit("global-save", nullptr);
    else if (shortcut == open_shortcut)
        host.emit("global-open", nullptr);
}

}  // namespace vornex
