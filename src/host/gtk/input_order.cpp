// Keys and pointer presses reach the page in the order they were made.
//
// The web view hands the page its keys through one queue and its pointer presses through
// another, each sending its next event once the page has taken the one before. While the page is
// busy, a click therefore overtakes the keys typed before it (the last digits of a figure land in
// the field clicked) and keys typed after a click reach the field the click leaves. The host
// keeps the order: a key waits while a press or release it handed on has not reached the page,
// and a press or release waits for the keys. The page tells of each one it gets (host_script.js);
// an event the page never tells of (the page loading, or gone) holds the others for a moment at
// most.
#include <algorithm>

#include "host/gtk/gtk_host.h"

namespace vornex {
namespace {

// How long held input waits for a page that does not tell of what it got.
constexpr guint input_wait_ms = 1000;

}  // namespace

struct InputOrderSignals {
    static gboolean event(GtkWidget*, GdkEvent* event, gpointer self) {
        return static_cast<GtkHost*>(self)->on_view_input(event);
    }
    static void seen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        char* kind = jsc_value_to_string(value);
        static_cast<GtkHost*>(self)->on_page_input(kind[0] == 'k' ? GtkHost::InputKind::key
                                                                  : GtkHost::InputKind::pointer);
        g_free(kind);
    }
};

GtkHost::InputKind GtkHost::input_kind(const GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
            return InputKind::key;
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
            // The buttons the page has pointer events for (the extra event of a double press is
            // another type, and has none).
            return event->button.button >= 1 && event->button.button <= 3 ? InputKind::pointer
                                                                          : InputKind::other;
        default:
            return InputKind::other;
    }
}

void GtkHost::connect_input_order(WebKitUserContentManager* content) {
    g_signal_connect(content, "script-message-received::vornexInput",
                     G_CALLBACK(InputOrderSignals::seen), this);
    webkit_user_content_manager_register_script_message_handler(content, "vornexInput");
}

void GtkHost::watch_view_input() {
    // Ahead of the view's own handlers, which hand the events to the page.
    for (const char* signal : {"key-press-event", "key-release-event", "button-press-event",
                               "button-release-event", "motion-notify-event", "scroll-event"})
        g_signal_connect(view_, signal, G_CALLBACK(InputOrderSignals::event), this);
}

bool GtkHost::input_may_pass(InputKind kind) const {
    if (kind == InputKind::key) return pointer_on_way_ == 0;
    if (kind == InputKind::pointer) return keys_on_way_ == 0;
    return true;
}

void GtkHost::count_passed(const GdkEvent* event, InputKind kind) {
    if (kind == InputKind::key) {
        ++keys_on_way_;
        keys_passed_.push_back(event->key);
        keys_passed_.back().window = nullptr;
        keys_passed_.back().string = nullptr;
        if (keys_passed_.size() > 32) keys_passed_.pop_front();
    }
    if (kind == InputKind::pointer) ++pointer_on_way_;
}

// A key the page did not use comes back from the view, which hands it on to the window's own
// keys (Ctrl+Q): the same event again, which the page does not get a second time.
static bool same_key(const GdkEventKey& a, const GdkEventKey& b) {
    return a.type == b.type && a.time == b.time && a.hardware_keycode == b.hardware_keycode &&
           a.state == b.state && a.keyval == b.keyval;
}

gboolean GtkHost::on_view_input(GdkEvent* event) {
    if (replaying_input_) return FALSE;
    const InputKind kind = input_kind(event);
    if (kind == InputKind::key) {
        auto again = std::find_if(keys_passed_.begin(), keys_passed_.end(),
                                  [&](const GdkEventKey& k) { return same_key(k, event->key); });
        if (again != keys_passed_.end()) {
            keys_passed_.erase(again);
            return FALSE;
        }
    }
    if (held_input_.empty() && input_may_pass(kind)) {
        count_passed(event, kind);
        return FALSE;
    }
    held_input_.push_back(gdk_event_copy(event));
    if (!input_timer_) wait_for_page_input();
    return TRUE;
}

void GtkHost::wait_for_page_input() {
    if (input_timer_) g_source_remove(input_timer_);
    input_timer_ = g_timeout_add(
        input_wait_ms,
        +[](gpointer self) -> gboolean {
            auto* host = static_cast<GtkHost*>(self);
            host->input_timer_ = 0;
            host->forget_input_on_way();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkHost::on_page_input(InputKind kind) {
    int& on_way = kind == InputKind::key ? keys_on_way_ : pointer_on_way_;
    if (on_way > 0) --on_way;
    pass_held_input();
}

void GtkHost::pass_held_input() {
    bool passed = false;
    while (!held_input_.empty() && view_) {
        GdkEvent* event = held_input_.front();
        const InputKind kind = input_kind(event);
        if (!input_may_pass(kind)) {
            // The page is taking what it was given: the rest waits for it afresh.
            if (passed) wait_for_page_input();
            return;
        }
        passed = true;
        held_input_.pop_front();
        count_passed(event, kind);
        replaying_input_ = true;
        gtk_widget_event(GTK_WIDGET(view_), event);
        replaying_input_ = false;
        gdk_event_free(event);
    }
    drop_held_input();
}

void GtkHost::forget_input_on_way() {
    keys_on_way_ = 0;
    pointer_on_way_ = 0;
    pass_held_input();
}

void GtkHost::drop_held_input() {
    for (GdkEvent* event : held_input_) gdk_event_free(event);
    held_input_.clear();
    if (input_timer_) g_source_remove(std::exchange(input_timer_, 0));
}

}  // namespace vornex
