// Global shortcuts through keybinder (X11 only), with the key releases read from the root
// window so that a held key reaches the handler once.
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <cctype>

#include "host/gtk/gtk_host.h"

namespace vornex {
namespace {

// The modifiers always come in the order Super, Control, Alt, Shift, and a one-character key is
// lowercased, so control+shift with "K" becomes "<Control><Shift>k". This string is also the key
// of shortcuts_, so shortcuts that differ only in the case of a one-letter key collide.
std::string keybinder_accelerator(const Shortcut& shortcut) {
    std::string accel;
    if (shortcut.modifiers & Shortcut::command) accel += "<Super>";
    if (shortcut.modifiers & Shortcut::control) accel += "<Control>";
    if (shortcut.modifiers & Shortcut::alt) accel += "<Alt>";
    if (shortcut.modifiers & Shortcut::shift) accel += "<Shift>";
    std::string key = shortcut.key;
    if (key.size() == 1)
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return accel + key;
}

}  // namespace

struct ShortcutSignals {
    // self is the GtkHost given to keybinder_bind; the string keybinder passes back is looked up
    // in shortcuts_.
    static void shortcut(const char* keystring, void* self) {
        static_cast<GtkHost*>(self)->on_shortcut(keystring);
    }
    // The grabbed keys' releases come to the root window, where keybinder does not look.
    static GdkFilterReturn key_release(GdkXEvent* native, GdkEvent*, gpointer self) {
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        // Without detectable auto-repeat, a held key sends a release and a press at one time.
        bool repeat = false;
        Display* display = event->xkey.display;
        // Only events already read from the connection are examined. A release followed by a press
        // of the same keycode with the same timestamp counts as auto-repeat, and the binding stays
        // held.
        if (XEventsQueued(display, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(display, &next);
            repeat = next.type == KeyPress && next.xkey.keycode == event->xkey.keycode &&
                     next.xkey.time == event->xkey.time;
        }
        static_cast<GtkHost*>(self)->on_key_release(event->xkey.keycode, repeat);
        // The filter always returns GDK_FILTER_CONTINUE, so GDK still handles the event normally.
        return GDK_FILTER_CONTINUE;
    }
};

// The filter is removed only if register_shortcut added it, with the same function and data
// pointer.
void GtkHost::remove_release_filter() {
    if (release_filter_installed_)
        gdk_window_remove_filter(gdk_get_default_root_window(), ShortcutSignals::key_release, this);
}

std::expected<void, std::string> GtkHost::register_shortcut(const Shortcut& shortcut) {
    std::string accel = keybinder_accelerator(shortcut);
    if (!keybinder_supported()) return std::unexpected("global shortcuts need an X11 display");
    // Duplicates are rejected before grabbing, and the binding is stored only after keybinder_bind
    // succeeds.
    if (shortcuts_.contains(accel))
        return std::unexpected(fmt::format("{} is already registered", accel));
    if (!keybinder_bind(accel.c_str(), ShortcutSignals::shortcut, this))
        return std::unexpected(
            fmt::format("{} could not be grabbed (taken by another program?)", accel));
    ShortcutBinding binding{shortcut};
    GdkDisplay* display = gdk_display_get_default();
    // The keycode is looked up only on an X11 display, with the whole key name lowercased. It
    // stays 0 when that fails or the name is unknown, and then releases for this binding cannot be
    // matched.
    if (GDK_IS_X11_DISPLAY(display)) {
        std::string key = shortcut.key;
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        binding.keycode =
            XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), gdk_keyval_from_name(key.c_str()));
    }
    // The root-window filter is added once, the first time a binding has a usable keycode.
    if (binding.keycode != 0 && !release_filter_installed_) {
        gdk_window_add_filter(gdk_get_default_root_window(), ShortcutSignals::key_release, this);
        release_filter_installed_ = true;
    }
    shortcuts_.emplace(accel, binding);
    return {};
}

void GtkHost::on_shortcut(const char* keystring) {
    // A null keystring is looked up as the empty string and is ignored when nothing matches.
    auto it = shortcuts_.find(keystring ? keystring : "");
    if (it == shortcuts_.end()) return;
    ShortcutBinding& binding = it->second;
    // Presses that arrive while the key is held are ignored, so auto-repeat reaches the handler
    // only once per hold.
    if (binding.held) return;
    // A key whose release cannot be seen is never taken as held.
    binding.held = binding.keycode != 0;
    if (options_.shortcut_handler)
        options_.shortcut_handler(*this, binding.shortcut, ShortcutState::pressed);
}

void GtkHost::on_key_release(unsigned keycode, bool repeat) {
    if (repeat) return;
    // One release clears every held binding with that keycode, including bindings that differ only
    // in their modifiers.
    for (auto& [accel, binding] : shortcuts_) {
        if (!binding.held || binding.keycode != keycode) continue;
        binding.held = false;
        if (options_.shortcut_handler)
            options_.shortcut_handler(*this, binding.shortcut, ShortcutState::released);
    }
}

}  // namespace vornex
