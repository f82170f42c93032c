// The host's own commands ("plugin:NAME|COMMAND") that the window's grants let the page call,
// one table entry each.
#include <fmt/format.h>

#include "host/gtk/gtk_host.h"
#include "host/gtk/json_options.h"

namespace vornex {
namespace {

// Returns args[key] when args is an object holding it, whatever kind that value is. Otherwise it
// returns one shared empty object. A call without "options", or with args that are not an object,
// therefore reaches the dialog as {}.
const nlohmann::json& member_or_empty_object(const nlohmann::json& args, const char* key) {
    static const nlohmann::json empty = nlohmann::json::object();
    return args.is_object() && args.contains(key) ? args[key] : empty;
}

}  // namespace

// Gives the view's allocated size in device pixels. An 800×600 view on a window with scale factor
// 2 gives {"width":1600,"height":1200}. With no view yet, the size is 0×0.
nlohmann::json GtkHost::view_size() const {
    int w = 0, h = 0;
    if (view_) {
        w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
        h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    }
    return scaled_size(w, h);
}

// Without a window, this falls back to the view's size, which is itself 0×0 when there is no view
// either.
nlohmann::json GtkHost::window_size() const {
    int w = 0, h = 0;
    if (window_)
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    else
        return view_size();
    return scaled_size(w, h);
}

// Both sizes are multiplied by the window's integer scale factor, or by 1 when there is no window.
nlohmann::json GtkHost::scaled_size(int width, int height) const {
    int scale = window_ ? gtk_widget_get_scale_factor(window_) : 1;
    return nlohmann::json{{"width", width * scale}, {"height", height * scale}};
}

// This is false when there is no window or it has no GdkWindow yet. Otherwise it tests the one
// state bit asked for.
bool GtkHost::window_state(GdkWindowState bit) const {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & bit) != 0;
}

// The table is built once, on the first call, and then shared. Its keys are "plugin|command", the
// form that handle_plugin builds.
const GtkHost::PluginCommands& GtkHost::plugin_commands() {
    using json = nlohmann::json;
    static const PluginCommands table = {
        {"event|listen", [](GtkHost& host, const json&,
                            PageReply& reply) { reply.send_value(host.next_listener_id_++); }},
        {"event|unlisten",
         [](GtkHost&, const json&, PageReply& reply) { reply.send_value(nullptr); }},
        {"event|emit", [](GtkHost& host, const json& args,
                          PageReply& reply) { host.emit_from_page(args, reply); }},
        {"event|emit_to", [](GtkHost& host, const json& args,
                             PageReply& reply) { host.emit_from_page(args, reply); }},
        {"dialog|open",
         [](GtkHost& host, const json& args, PageReply& reply) {
             // Only the "options" member is passed to the dialog, so the dialog reads its fields
             // from there and not from the top level of args.
             host.open_dialog(member_or_empty_object(args, "options"), FileDialogKind::open, reply);
         }},
        {"dialog|save",
         [](GtkHost& host, const json& args, PageReply& reply) {
             host.open_dialog(member_or_empty_object(args, "options"), FileDialogKind::save, reply);
         }},
        {"dialog|message",
         [](GtkHost& host, const json& args, PageReply& reply) {
             // Message and confirm dialogs read their fields from the whole of args, unlike the
             // file dialogs.
             host.message_dialog(args, MessageDialogKind::message, reply);
         }},
        {"dialog|confirm",
         [](GtkHost& host, const json& args, PageReply& reply) {
             host.message_dialog(args, MessageDialogKind::confirm, reply);
         }},
        {"app|name", [](GtkHost& host, const json&,
                        PageReply& reply) { reply.send_value(host.context_.config.product_name); }},
        {"app|version",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.context_.config.version_text);
         }},
        {"app|identifier",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.context_.config.identifier);
         }},
        {"app|host_version",
         [](GtkHost&, const json&, PageReply& reply) {
             // Reports the major.minor.micro version of the WebKit library loaded at run time, not
             // the one the host was built against.
             reply.send_value(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                          webkit_get_minor_version(), webkit_get_micro_version()));
         }},
        {"app|bundle_type",
         [](GtkHost&, const json&, PageReply& reply) { reply.send_value(nullptr); }},
        {"app|supports_multiple_windows",
         [](GtkHost&, const json&, PageReply& reply) { reply.send_value(false); }},
        {"app|register_listener",
         [](GtkHost&, const json&, PageReply& reply) { reply.send_value(nullptr); }},
        {"app|remove_listener",
         [](GtkHost&, const json&, PageReply& reply) { reply.send_value(nullptr); }},
        {"window|title",
         [](GtkHost& host, const json&, PageReply& reply) {
             // Gives the live window's title once the window exists; before that, the configured
             // title of the first window.
             reply.send_value(host.window_ ? gtk_window_get_title(GTK_WINDOW(host.window_))
                                           : host.main_window().title.c_str());
         }},
        {"window|inner_size",
         [](GtkHost& host, const json&, PageReply& reply) { reply.send_value(host.view_size()); }},
        {"window|outer_size", [](GtkHost& host, const json&,
                                 PageReply& reply) { reply.send_value(host.window_size()); }},
        {"window|scale_factor",
         [](GtkHost& host, const json&, PageReply& reply) {
             // The scale factor is 1 until the window exists.
             reply.send_value(host.window_ ? gtk_widget_get_scale_factor(host.window_) : 1);
         }},
        {"window|get_all_windows",
         [](GtkHost& host, const json&, PageReply& reply) {
             // The list holds only the configured first window's label, matching
             // supports_multiple_windows answering false.
             reply.send_value(json::array({host.main_window().label}));
         }},
        {"window|is_maximized",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.window_state(GDK_WINDOW_STATE_MAXIMIZED));
         }},
        {"window|is_fullscreen",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.window_state(GDK_WINDOW_STATE_FULLSCREEN));
         }},
        {"window|is_minimized",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.window_state(GDK_WINDOW_STATE_ICONIFIED));
         }},
        {"window|is_focused",
         [](GtkHost& host, const json&, PageReply& reply) {
             // This is false before the window exists, as are the visibility, resizable and
             // decorated queries below.
             reply.send_value(host.window_ && gtk_window_is_active(GTK_WINDOW(host.window_)));
         }},
        {"window|is_visible",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.window_ && gtk_widget_get_visible(host.window_));
         }},
        {"window|is_resizable",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.window_ && gtk_window_get_resizable(GTK_WINDOW(host.window_)));
         }},
        {"window|is_decorated",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.window_ && gtk_window_get_decorated(GTK_WINDOW(host.window_)));
         }},
        {"window|is_maximizable",
         [](GtkHost& host, const json&, PageReply& reply) {
             // Answered from the configuration rather than the live window, as are minimizable,
             // closable and always-on-top.
             reply.send_value(host.main_window().maximizable);
         }},
        {"window|is_minimizable",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.main_window().minimizable);
         }},
        {"window|is_closable",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.main_window().closable);
         }},
        {"window|is_enabled",
         [](GtkHost&, const json&, PageReply& reply) { reply.send_value(true); }},
        {"window|is_always_on_top",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(host.main_window().always_on_top);
         }},
        {"webview|print",
         [](GtkHost& host, const json& args, PageReply& reply) {
             // {"window": "print"}: the window the page opened to print generated HTML.
             if (text_or(args, "window") == "print") return host.print_popup_page(reply);
             // Any other value of "window", or none, prints the main view.
             host.print_page(reply);
         }},
        {"webview|get_all_webviews",
         [](GtkHost& host, const json&, PageReply& reply) {
             reply.send_value(json::array({host.main_window().label}));
         }},
        {"webview|webview_size",
         [](GtkHost& host, const json&, PageReply& reply) { reply.send_value(host.view_size()); }},
    };
    // Every entry answers through the reply it is given, either at once or later by way of
    // answer_later.
    return table;
}

// For plugin "window" and command "title", the name is "window|title". An unknown name is answered
// with an error built from "plugin:window|title".
void GtkHost::handle_plugin(const RoutedCall& call, const nlohmann::json& args, PageReply& reply) {
    const std::string name = fmt::format("{}|{}", call.plugin, call.command);
    const auto& table = plugin_commands();
    if (auto it = table.find(name); it != table.end()) return it->second(*this, args, reply);
    reply.send_error(command_not_found_text("plugin:" + name));
}

// Both emit and emit_to land here; only "event" and "payload" are read. The event must be a
// non-empty string, and a missing payload is sent as JSON null. The page gets null once the event
// has been emitted.
void GtkHost::emit_from_page(const nlohmann::json& args, PageReply& reply) {
    std::string event = text_or(args, "event");
    if (event.empty()) return reply.send_error("missing event name");
    emit(event, args.is_object() && args.contains("payload") ? args["payload"] : nlohmann::json());
    reply.send_value(nullptr);
}

// With no view, the call is answered null at once.
void GtkHost::print_page(PageReply& reply) {
    if (!view_) return reply.send_value(nullptr);
    // The panel runs a loop of its own; the page hears when it has been closed.
    const long id = answer_later(reply);
    WebKitPrintOperation* print = webkit_print_operation_new(view_);
    auto response =
        webkit_print_operation_run_dialog(print, window_ ? GTK_WINDOW(window_) : nullptr);
    // The page gets null when the panel closes, whether the user printed or cancelled.
    settle(id, {true, "null"});
    // The printing it started goes on and reports its end, until which the operation is kept.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // When printing was chosen, the operation's last reference is dropped only on "finished",
        // which keeps it alive while the job runs. In every other case it is dropped at once
        // below.
        g_signal_connect(print, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) {
                             g_object_unref(done);
                         }),
                         nullptr);
        return;
    }
    g_object_unref(print);
}

}  // namespace vornex
