// The two system-wide shortcuts, turned into events for the interface.
#pragma once

#include "app/host.h"

namespace vornex {

inline const Shortcut save_shortcut{Shortcut::command, "S"};
inline const Shortcut open_shortcut{Shortcut::command, "O"};

// Called by the host for every press and release of a registered shortcut: a press of
// Command+S emits "global-save", of Command+O "global-open", both with a null payload.
void handle_global_shortcut(Host& host, const Shortcut& shortcut, ShortcutState state);

}  // namespace vornex
