#include "host/gtk/gtk_host.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/failure_report.h"
#include "host/asset_service.h"
#include "host/gtk/first_paint_probe.h"
#include "host/invoke_key.h"
#include "platform/executable.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

std::string text_or(const nlohmann::json& object, const char* key, std::string fallback = {}) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag_or(const nlohmann::json& object, const char* key, bool fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// "*.vrnx" written so that "Смета.VRNX" matches too.
std::string case_insensitive_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::string keybinder_accelerator(const Shortcut& shortcut) {
    std::string accel;
    if (shortcut.modifiers & Shortcut::command) accel += "<Super>";
    if (shortcut.modifiers & Shortcut::control) accel += "<Control>";
    if (shortcut.modifiers & Shortcut::alt) accel += "<Alt>";
    if (shortcut.modifiers & Shortcut::shift) accel += "<Shift>";
    std::string key = shortcut.key;
    if (key.size() == 1) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return accel + key;
}


// The address a navigation or new-window decision is about; null when it has none.
const char* navigation_uri(WebKitPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

}  // namespace

// C callbacks that reach into the host.
struct GtkHostSignals {
    static void scheme(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkHost*>(self)->serve_request(request);
    }
    static gboolean message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
        static_cast<GtkHost*>(self)->handle_message(value, reply);
        return TRUE;
    }
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        const char* uri = navigation_uri(decision);
        std::string_view target = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Only blank windows that the page fills itself (printing a generated page).
            if (target.empty() || target == "about:blank") return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (is_local_origin(target)) return FALSE;
        std::fprintf(stderr, "refused navigation to %s\n", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    static gboolean popup_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        const char* uri = navigation_uri(decision);
        std::string_view target = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (target == "about:blank" || is_local_origin(target)))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        if (event == WEBKIT_LOAD_STARTED) {
            // Events wait for the next page's bridge.
            host->ready_before_load_ = host->ready_before_load_ || host->page_ready_;
            host->page_ready_ = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // The page that made the held calls is gone.
            host->ready_before_load_ = false;
            host->dropped_calls_.clear();
        }
    }
    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        // Failed before a new page came: the old one stays, and so does its bridge.
        if (host->ready_before_load_) {
            host->ready_before_load_ = false;
            host->page_ready_ = true;
            host->flush_events();
        }
        return FALSE;
    }
    static GtkWidget* create(WebKitWebView* view, WebKitNavigationAction*, gpointer self) {
        return static_cast<GtkHost*>(self)->open_print_window(view);
    }
    static void close_view(WebKitWebView*, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        if (host->window_) gtk_widget_destroy(host->window_);
    }
    static gboolean web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer) {
        std::fprintf(stderr, "web view process ended (%s)\n",
                     reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
        return FALSE;
    }
    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, host->context_.config.product_name.c_str());
        const auto& v = host->context_.config.version;
        webkit_application_info_set_version(info, v.major, v.minor, v.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), self);
    }
    static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self) {
        return static_cast<GtkHost*>(self)->view_;
    }
    static void drag_data(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data,
                          guint, guint, gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_data(context, data);
    }
    static gboolean drag_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint,
                                gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_motion(context, x, y);
        return FALSE;
    }
    static void drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_leave(context);
    }
    static gboolean drag_drop(GtkWidget*, GdkDragContext* context, int x, int y, guint,
                              gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_drop(context, x, y);
        return FALSE;
    }
    static void first_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
        static_cast<GtkHost*>(self)->on_first_paint();
    }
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
        if (XEventsQueued(display, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(display, &next);
            repeat = next.type == KeyPress && next.xkey.keycode == event->xkey.keycode &&
                     next.xkey.time == event->xkey.time;
        }
        static_cast<GtkHost*>(self)->on_key_release(event->xkey.keycode, repeat);
        return GDK_FILTER_CONTINUE;
    }
};

GtkHost::GtkHost(ApplicationContext context, HostOptions options)
    : context_(std::move(context)), options_(std::move(options)) {}

GtkHost::~GtkHost() {
    if (release_filter_installed_)
        gdk_window_remove_filter(gdk_get_default_root_window(), GtkHostSignals::key_release, this);
    if (app_) g_object_unref(app_);
}

std::expected<std::unique_ptr<GtkHost>, std::string> GtkHost::build(ApplicationContext context,
                                                                     HostOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(fmt::format("failed to initialize GTK: cannot open display {}",
                                           display && *display ? display : "(DISPLAY is not set)"));
    }
    if (context.config.windows.empty()) return std::unexpected("no window configured");
    std::unique_ptr<GtkHost> host(new GtkHost(std::move(context), std::move(options)));
    if (keybinder_supported()) keybinder_init();
    host->app_ = gtk_application_new(host->context_.config.identifier.c_str(),
                                     G_APPLICATION_NON_UNIQUE);
    g_signal_connect(host->app_, "activate", G_CALLBACK(on_activate), host.get());
    // What the standard application menu gives on this platform: quitting from the keyboard.
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer app) {
                         g_application_quit(G_APPLICATION(app));
                     }),
                     host->app_);
    g_action_map_add_action(G_ACTION_MAP(host->app_), G_ACTION(quit));
    g_object_unref(quit);
    const char* quit_keys[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(host->app_, "app.quit", quit_keys);
    return host;
}

int GtkHost::run() { return g_application_run(G_APPLICATION(app_), 0, nullptr); }

void GtkHost::on_activate(GtkApplication*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    if (host->activated_) {
        if (host->window_) gtk_window_present(GTK_WINDOW(host->window_));
        return;
    }
    host->activated_ = true;
    host->create_window();
    if (host->options_.setup) {
        if (auto result = host->options_.setup(*host); !result) fail_setup_hook(result.error());
    }
}

WebKitWebContext* GtkHost::create_web_context() {
    // Local storage and caches live with the application's own data, not under the program name.
    std::string data_dir, cache_dir;
    if (auto dir = app_data_dir()) data_dir = (*dir / "webview").string();
    cache_dir = (fs::path(g_get_user_cache_dir()) / context_.config.identifier).string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), GtkHostSignals::scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(GtkHostSignals::automation_started),
                         this);
    }
    return web;
}

void GtkHost::create_window() {
    const WindowConfig& config = context_.config.windows.front();
    WebKitWebContext* web = create_web_context();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& source : options_.page_scripts) {
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    if (options_.startup_probe_t0) {
        WebKitUserScript* probe = webkit_user_script_new(
            first_paint_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, probe);
        webkit_user_script_unref(probe);
        g_signal_connect(content, "script-message-received::vornexProbe",
                         G_CALLBACK(GtkHostSignals::first_paint), this);
        webkit_user_content_manager_register_script_message_handler(content, "vornexProbe");
    }
    g_signal_connect(content, "script-message-with-reply-received::vornex",
                     G_CALLBACK(GtkHostSignals::message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vornex",
                                                                          nullptr);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-access-clipboard", TRUE,
        "javascript-can-open-windows-automatically", TRUE, "enable-back-forward-navigation-gestures",
        FALSE, nullptr);
    if (g_getenv("VORNEX_PAGE_CONSOLE"))
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                         "user-content-manager", content, "settings", settings,
                                         "is-controlled-by-automation", options_.automation,
                                         nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(GtkHostSignals::decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(GtkHostSignals::load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(GtkHostSignals::load_failed), this);
    g_signal_connect(view_, "create", G_CALLBACK(GtkHostSignals::create), this);
    g_signal_connect(view_, "close", G_CALLBACK(GtkHostSignals::close_view), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(GtkHostSignals::web_process_gone), this);
    if (config.drag_drop_enabled) {
        g_signal_connect(view_, "drag-data-received", G_CALLBACK(GtkHostSignals::drag_data), this);
        g_signal_connect(view_, "drag-motion", G_CALLBACK(GtkHostSignals::drag_motion), this);
        g_signal_connect(view_, "drag-leave", G_CALLBACK(GtkHostSignals::drag_leave), this);
        g_signal_connect(view_, "drag-drop", G_CALLBACK(GtkHostSignals::drag_drop), this);
    }

    window_ = gtk_application_window_new(app_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width);
    hints.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_accept_focus(window, config.focusable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* host = static_cast<GtkHost*>(self);
                         // The page that waits on them goes with the window.
                         host->page_ready_ = false;
                         host->close_dialogs();
                         host->dropped_calls_.clear();
                         host->window_ = nullptr;
                         host->view_ = nullptr;
                     }),
                     this);

    const auto& rgba = context_.config.window_icon_rgba;
    if (rgba.size() == 32 * 32 * 4) {
        GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
        GdkPixbuf* icon =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
        gtk_window_set_icon(window, icon);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
        g_bytes_unref(bytes);
    }

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    std::string url = fmt::format("{}/", page_origin);
    if (config.url != "index.html") url += config.url;
    webkit_web_view_load_uri(view_, url.c_str());
    if (config.visible) gtk_widget_show_all(window_);
    else gtk_widget_show(GTK_WIDGET(view_));
    if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkHost::serve_request(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = serve_asset(context_, path ? path : "/");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no interface file for %s",
                                    path ? path : "/");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        +[](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    asset->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkHost::handle_message(JSCValue* value, WebKitScriptMessageReply* handle) {
    PageReply reply(handle, value);
    auto drop = [&](std::string_view why) {
        std::fprintf(stderr, "dropped a page call: %.*s\n", static_cast<int>(why.size()), why.data());
        // Never answered: the page's promise stays pending, as for a call that never arrived.
        // A reply let go is answered by WebKit, so the replies are held while their page lasts;
        // only the latest few, so a page that keeps sending cannot grow the host.
        dropped_calls_.emplace_back(webkit_script_message_reply_ref(handle));
        if (dropped_calls_.size() > 64) dropped_calls_.pop_front();
    };
    if (!jsc_value_is_string(value)) return drop("not a text message");
    char* raw = jsc_value_to_string(value);
    auto message = parse_bridge_message(raw);
    g_free(raw);
    if (!message) return drop(message.error());
    if (!invoke_key_matches(options_.invoke_key, message->key))
        return drop(fmt::format("wrong invoke key for {}",
                                message->cmd.empty() ? message->kind : message->cmd));

    if (message->kind == "ready") {
        page_ready_ = true;
        reply.send_value(nullptr);
        flush_events();
        return;
    }
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    RoutedCall call = route_command(context_, context_.config.windows.front().label,
                                    uri ? uri : "", message->cmd);
    switch (call.route) {
        case CallRoute::refused:
            return reply.send_error(call.error);
        case CallRoute::plugin: {
            static const nlohmann::json empty = nlohmann::json::object();
            const auto* args = std::get_if<nlohmann::json>(&message->args);
            return handle_plugin(call, args ? *args : empty, reply);
        }
        case CallRoute::program:
            break;
    }
    // A command answers at once, or later from the main loop (one that waits on the network):
    // the page is then told to wait and gets the answer by id.
    struct Call {
        PageReply* reply;  // while the message is being handled
        long later = 0;
    };
    auto state = std::make_shared<Call>(Call{&reply});
    auto sink = [this, state](CommandReply result) {
        if (state->reply) {
            state->reply->send(result);
            state->reply = nullptr;
        } else if (state->later) {
            settle(std::exchange(state->later, 0), result);
        }
    };
    const bool known =
        options_.dispatcher && options_.dispatcher(call.command, message->args, *this, sink);
    if (!state->reply) return;
    if (known) state->later = answer_later(reply);
    else reply.send_error(command_not_found_text(message->cmd));
    state->reply = nullptr;
}

void GtkHost::post_to_main_loop(std::function<void()> work) {
    // g_idle_add may be called from any thread; the work runs on the main loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkHost::handle_plugin(const RoutedCall& call, const nlohmann::json& args,
                            PageReply& reply) {
    const std::string& p = call.plugin;
    const std::string& c = call.command;
    const AppConfig& config = context_.config;
    GtkWindow* window = window_ ? GTK_WINDOW(window_) : nullptr;
    auto size_of = [&](bool outer) {
        int w = 0, h = 0;
        if (outer && window) {
            gtk_window_get_size(window, &w, &h);
        } else if (view_) {
            w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
            h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
        }
        int scale = window ? gtk_widget_get_scale_factor(window_) : 1;
        return nlohmann::json{{"width", w * scale}, {"height", h * scale}};
    };
    auto window_state = [&](GdkWindowState bit) {
        GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
        return gdk && (gdk_window_get_state(gdk) & bit) != 0;
    };

    if (p == "event") {
        if (c == "listen") return reply.send_value(next_listener_id_++);
        if (c == "unlisten") return reply.send_value(nullptr);
        if (c == "emit" || c == "emit_to") {
            std::string event = text_or(args, "event");
            if (event.empty()) return reply.send_error("missing event name");
            emit(event, args.is_object() && args.contains("payload") ? args["payload"]
                                                                    : nlohmann::json());
            return reply.send_value(nullptr);
        }
    } else if (p == "dialog") {
        if (c == "open" || c == "save")
            return open_dialog(args.is_object() && args.contains("options") ? args["options"]
                                                                           : nlohmann::json::object(),
                               c == "save", reply);
        if (c == "message" || c == "confirm") return message_dialog(args, c == "confirm", reply);
    } else if (p == "app") {
        if (c == "name") return reply.send_value(config.product_name);
        if (c == "version") return reply.send_value(config.version_text);
        if (c == "identifier") return reply.send_value(config.identifier);
        if (c == "host_version")
            return reply.send_value(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                                   webkit_get_minor_version(),
                                                   webkit_get_micro_version()));
        if (c == "bundle_type") return reply.send_value(nullptr);
        if (c == "supports_multiple_windows") return reply.send_value(false);
        if (c == "register_listener" || c == "remove_listener") return reply.send_value(nullptr);
    } else if (p == "window") {
        const WindowConfig& main = config.windows.front();
        if (c == "title")
            return reply.send_value(window ? gtk_window_get_title(window) : main.title.c_str());
        if (c == "inner_size") return reply.send_value(size_of(false));
        if (c == "outer_size") return reply.send_value(size_of(true));
        if (c == "scale_factor")
            return reply.send_value(window_ ? gtk_widget_get_scale_factor(window_) : 1);
        if (c == "get_all_windows") return reply.send_value(nlohmann::json::array({main.label}));
        if (c == "is_maximized") return reply.send_value(window_state(GDK_WINDOW_STATE_MAXIMIZED));
        if (c == "is_fullscreen")
            return reply.send_value(window_state(GDK_WINDOW_STATE_FULLSCREEN));
        if (c == "is_minimized") return reply.send_value(window_state(GDK_WINDOW_STATE_ICONIFIED));
        if (c == "is_focused")
            return reply.send_value(window && gtk_window_is_active(window));
        if (c == "is_visible")
            return reply.send_value(window_ && gtk_widget_get_visible(window_));
        if (c == "is_resizable")
            return reply.send_value(window && gtk_window_get_resizable(window));
        if (c == "is_decorated")
            return reply.send_value(window && gtk_window_get_decorated(window));
        if (c == "is_maximizable") return reply.send_value(main.maximizable);
        if (c == "is_minimizable") return reply.send_value(main.minimizable);
        if (c == "is_closable") return reply.send_value(main.closable);
        if (c == "is_enabled") return reply.send_value(true);
        if (c == "is_always_on_top") return reply.send_value(main.always_on_top);
    } else if (p == "webview") {
        if (c == "print") return print_page(reply);
        if (c == "get_all_webviews")
            return reply.send_value(nlohmann::json::array({config.windows.front().label}));
        if (c == "webview_size") return reply.send_value(size_of(false));
    }
    reply.send_error(command_not_found_text(fmt::format("plugin:{}|{}", p, c)));
}

void GtkHost::emit(std::string_view event, const nlohmann::json& payload) {
    pending_events_.emplace_back(std::string(event), json_text(payload));
    if (page_ready_) flush_events();
}

void GtkHost::flush_events() {
    while (page_ready_ && view_ && !pending_events_.empty()) {
        auto [event, payload] = std::move(pending_events_.front());
        pending_events_.pop_front();
        deliver(event, payload);
    }
}

void GtkHost::deliver(const std::string& event, const std::string& payload_json) {
    std::string script = fmt::format("window.__vornexHostDeliver({}, {});", json_text(event),
                                     json_text(payload_json));
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::print_page(PageReply& reply) {
    if (!view_) return reply.send_value(nullptr);
    // The panel runs a loop of its own; the page hears when it has been closed.
    const long id = answer_later(reply);
    WebKitPrintOperation* print = webkit_print_operation_new(view_);
    auto response = webkit_print_operation_run_dialog(print, window_ ? GTK_WINDOW(window_) : nullptr);
    settle(id, {true, "null"});
    // The printing it started goes on and reports its end, until which the operation is kept.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        g_signal_connect(print, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) {
                             g_object_unref(done);
                         }),
                         nullptr);
        return;
    }
    g_object_unref(print);
}

long GtkHost::answer_later(PageReply& reply) {
    const long id = next_answer_id_++;
    reply.send_later(id);
    return id;
}

void GtkHost::settle(long id, const CommandReply& result) {
    // A page that has gone (or is being replaced) waits on nothing any more.
    if (!view_ || !page_ready_) return;
    std::string script = settle_script(id, result);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

GtkWidget* GtkHost::open_print_window(WebKitWebView* related) {
    // A blank page opened by the interface to print generated HTML (the host script stays out
    // of pages that are not the interface's own).
    auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related));
    g_signal_connect(popup, "decide-policy", G_CALLBACK(GtkHostSignals::popup_policy), this);
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer self) {
                         auto* host = static_cast<GtkHost*>(self);
                         GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                         gtk_window_set_title(GTK_WINDOW(window),
                                              host->context_.config.product_name.c_str());
                         gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
                         if (host->window_)
                             gtk_window_set_transient_for(GTK_WINDOW(window),
                                                          GTK_WINDOW(host->window_));
                         gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
                         gtk_widget_show_all(window);
                     }),
                     this);
    g_signal_connect(popup, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                         GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
                         if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
                         else gtk_widget_destroy(GTK_WIDGET(view));
                     }),
                     nullptr);
    return GTK_WIDGET(popup);
}

void GtkHost::open_dialog(const nlohmann::json& options, bool save,
                          PageReply& reply) {
    bool directory = !save && flag_or(options, "directory", false);
    bool multiple = !save && flag_or(options, "multiple", false);
    std::string title = text_or(options, "title", save ? "Сохранить" : "Открыть");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
        save ? "_Сохранить" : "_Открыть", "_Отмена");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(files, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);

    if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
        for (const auto& f : *it) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_or(f, "name").c_str());
            if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
                for (const auto& e : *ext)
                    if (e.is_string())
                        gtk_file_filter_add_pattern(
                            filter, e == "*" ? "*" : case_insensitive_pattern(e.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(files, filter);  // takes the filter
        }
    }

    std::string default_path = text_or(options, "defaultPath");
    if (!default_path.empty()) {
        fs::path path(default_path);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            gtk_file_chooser_set_current_folder(files, path.c_str());
        } else {
            if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec))
                gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
            if (save) gtk_file_chooser_set_current_name(files, path.filename().c_str());
            else if (fs::exists(path, ec)) gtk_file_chooser_set_filename(files, path.c_str());
        }
    }

    auto* pending = new PendingDialog{
        .id = answer_later(reply), .multiple = multiple, .host = this, .chooser = chooser};
    dialogs_.insert(pending);
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                         auto* pending = static_cast<PendingDialog*>(data);
                         nlohmann::json result;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             nlohmann::json list = nlohmann::json::array();
                             for (GSList* n = names; n; n = n->next) {
                                 list.push_back(static_cast<char*>(n->data));
                                 g_free(n->data);
                             }
                             g_slist_free(names);
                             if (pending->multiple) result = std::move(list);
                             else if (!list.empty()) result = list.front();
                         }
                         pending->host->finish_dialog(pending, result);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkHost::message_dialog(const nlohmann::json& args, bool confirm,
                             PageReply& reply) {
    std::string text = text_or(args, "message");
    std::string title = text_or(args, "title", context_.config.product_name);
    std::string kind = text_or(args, "kind", "info");
    GtkMessageType type = confirm             ? GTK_MESSAGE_QUESTION
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error"   ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr,
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (confirm) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Нет", GTK_RESPONSE_NO, "Да", GTK_RESPONSE_YES,
                               nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "ОК", GTK_RESPONSE_OK);
    }
    auto* pending = new PendingDialog{.id = answer_later(reply),
                                      .cancelled = confirm ? nlohmann::json(false) : nullptr,
                                      .host = this,
                                      .message = dialog};
    dialogs_.insert(pending);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                         auto* pending = static_cast<PendingDialog*>(data);
                         pending->host->finish_dialog(
                             pending, pending->cancelled.is_boolean()
                                          ? nlohmann::json(response == GTK_RESPONSE_YES)
                                          : nlohmann::json());
                     }),
                     pending);
    // Destroyed with the window before the user answered.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* pending = static_cast<PendingDialog*>(data);
                         pending->host->finish_dialog(pending, pending->cancelled);
                     }),
                     pending);
    gtk_widget_show(dialog);
}

void GtkHost::finish_dialog(PendingDialog* pending, const nlohmann::json& answer) {
    dialogs_.erase(pending);
    settle(pending->id, {true, json_text(answer)});
    if (pending->chooser) {
        g_signal_handlers_disconnect_by_data(pending->chooser, pending);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->chooser));
        g_object_unref(pending->chooser);
    }
    if (pending->message) {
        g_signal_handlers_disconnect_by_data(pending->message, pending);
        gtk_widget_destroy(pending->message);
    }
    delete pending;
}

void GtkHost::close_dialogs() {
    while (!dialogs_.empty()) finish_dialog(*dialogs_.begin(), (*dialogs_.begin())->cancelled);
}

void GtkHost::on_drag_data(GdkDragContext* context, GtkSelectionData* data) {
    if (context == drag_context_ && drag_entered_) return;
    drag_context_ = context;
    drag_paths_.clear();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u)
            if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                drag_paths_.emplace_back(path);
                g_free(path);
            }
        g_strfreev(uris);
    }
}

void GtkHost::on_drag_motion(GdkDragContext* context, int x, int y) {
    drag_leave_pending_ = false;
    nlohmann::json position{{"x", x}, {"y", y}};
    if (context != drag_context_ || !drag_entered_) {
        // The data arrives after the first motion; report the enter once it is here.
        if (context != drag_context_) return;
        drag_entered_ = true;
        emit("vornex://drag-enter", {{"paths", drag_paths_}, {"position", position}});
        return;
    }
    emit("vornex://drag-over", {{"position", position}});
}

void GtkHost::on_drag_leave(GdkDragContext* context) {
    if (context != drag_context_) return;
    // GTK sends a leave right before every drop: wait to see whether a drop follows.
    drag_leave_pending_ = true;
    g_idle_add(+[](gpointer self) -> gboolean {
        auto* host = static_cast<GtkHost*>(self);
        if (host->drag_leave_pending_) {
            host->drag_leave_pending_ = false;
            if (host->drag_entered_) host->emit("vornex://drag-leave", nullptr);
            host->drag_context_ = nullptr;
            host->drag_entered_ = false;
        }
        return G_SOURCE_REMOVE;
    }, this);
}

void GtkHost::on_drag_drop(GdkDragContext* context, int x, int y) {
    drag_leave_pending_ = false;
    if (context != drag_context_) return;
    emit("vornex://drag-drop", {{"paths", drag_paths_}, {"position", {{"x", x}, {"y", y}}}});
    drag_context_ = nullptr;
    drag_entered_ = false;
    drag_paths_.clear();
}

std::expected<std::filesystem::path, std::string> GtkHost::app_data_dir() const {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::unexpected("no user data folder (HOME is not set)");
    return fs::path(base) / context_.config.identifier;
}

std::expected<std::filesystem::path, std::string> GtkHost::resource_dir() const {
    auto program = current_executable_path();
    if (!program) return std::unexpected("the program's own path is unknown");
    const fs::path exe = program->parent_path();
    std::error_code ec;
    for (const fs::path& candidate :
         {exe, exe / ".." / "share" / context_.config.executable_name, fs::path(VORNEX_SOURCE_DIR)})
        if (fs::is_directory(candidate / "examples", ec)) return fs::weakly_canonical(candidate, ec);
    return exe;
}

std::expected<void, std::string> GtkHost::register_shortcut(const Shortcut& shortcut) {
    std::string accel = keybinder_accelerator(shortcut);
    if (!keybinder_supported())
        return std::unexpected("global shortcuts need an X11 display");
    if (shortcuts_.contains(accel)) return std::unexpected(fmt::format("{} is already registered", accel));
    if (!keybinder_bind(accel.c_str(), GtkHostSignals::shortcut, this))
        return std::unexpected(fmt::format("{} could not be grabbed (taken by another program?)", accel));
    ShortcutBinding binding{shortcut};
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_X11_DISPLAY(display)) {
        std::string key = shortcut.key;
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        binding.keycode = XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), gdk_keyval_from_name(key.c_str()));
    }
    if (binding.keycode != 0 && !release_filter_installed_) {
        gdk_window_add_filter(gdk_get_default_root_window(), GtkHostSignals::key_release, this);
        release_filter_installed_ = true;
    }
    shortcuts_.emplace(accel, binding);
    return {};
}

void GtkHost::on_shortcut(const char* keystring) {
    auto it = shortcuts_.find(keystring ? keystring : "");
    if (it == shortcuts_.end()) return;
    ShortcutBinding& binding = it->second;
    if (binding.held) return;
    // A key whose release cannot be seen is never taken as held.
    binding.held = binding.keycode != 0;
    if (options_.shortcut_handler)
        options_.shortcut_handler(*this, binding.shortcut, ShortcutState::pressed);
}

void GtkHost::on_key_release(unsigned keycode, bool repeat) {
    if (repeat) return;
    for (auto& [accel, binding] : shortcuts_) {
        if (!binding.held || binding.keycode != keycode) continue;
        binding.held = false;
        if (options_.shortcut_handler)
            options_.shortcut_handler(*this, binding.shortcut, ShortcutState::released);
    }
}

void GtkHost::on_first_paint() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    std::printf("first paint after %.1f ms\n", (ns - *options_.startup_probe_t0) / 1e6);
    std::fflush(stdout);
    g_application_quit(G_APPLICATION(app_));
}

int run_alert_mode(const char* title, const char* message) {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return 0;
}

}  // namespace vornex
