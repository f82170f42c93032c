#include "host/gtk/gtk_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <keybinder.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "app/failure_report.h"
#include "app/startup_trace.h"
#include "host/paint_mode.h"
#include "platform/executable.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

// How long a close waits for the page to store its edits (a save of a long estimate included).
constexpr guint close_wait_ms = 10000;

// How long the program waits at its end for the web view's processes to finish and end.
constexpr gint64 web_processes_wait_us = 5'000'000;

// Runs the page's work before closing (saving what its fields show) and answers when it is done.
constexpr char before_close_script[] = "return await window.__vornexHostBeforeClose?.();";

// The address a navigation or new-window decision is about; null when it has none.
const char* navigation_uri(WebKitPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// The JavaScript engine's setting of how much its heap may grow between full collections, over
// one time what was live (at most two times in all).
constexpr const char* heap_growth_variable = "JSC_heapGrowthMaxIncrease";
constexpr const char* heap_growth = "1";

// Whether a space-separated extension list names `name`.
bool lists_extension(const char* list, std::string_view name) {
    std::istringstream words(list ? list : "");
    std::string word;
    while (words >> word)
        if (word == name) return true;
    return false;
}

// Whether the display's GL is Mesa's software rasteriser (no GPU: a virtual machine, a remote or
// virtual X server). Painting the page through it crashes the web process now and then: the
// compositor and the painting threads draw with it side by side and it faults (SIGSEGV in
// swrast_dri.so), which takes the page down. The EGL display is left initialised: the web view's
// own EGL use takes the same one.
bool display_gl_is_software() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    if (!lists_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_query"))
        return false;
    EGLDisplay egl =
        eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return false;
    auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(
        eglGetProcAddress("eglQueryDisplayAttribEXT"));
    auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLAttrib device = 0;
    if (!query_display || !query_device || !query_display(egl, EGL_DEVICE_EXT, &device))
        return false;
    return lists_extension(query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                           "EGL_MESA_device_software");
}

}  // namespace

// The window's and the web view's C callbacks.
struct WindowSignals {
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
            // The new page tells only of what it gets itself.
            host->forget_input_on_way();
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
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                               : "ended on request";
        std::fprintf(stderr, "web view process ended (%s)\n", why);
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
};

GtkHost::GtkHost(ApplicationContext context, HostOptions options)
    : context_(std::move(context)), options_(std::move(options)) {}

GtkHost::~GtkHost() {
    remove_release_filter();
    drop_held_input();
    if (close_timer_) g_source_remove(close_timer_);
    if (close_wait_) g_object_unref(close_wait_);
    if (print_view_)
        g_object_remove_weak_pointer(G_OBJECT(print_view_),
                                     reinterpret_cast<gpointer*>(&print_view_));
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
    host->app_ =
        gtk_application_new(host->context_.config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(host->app_, "activate", G_CALLBACK(on_activate), host.get());
    // What the standard application menu gives on this platform: quitting from the keyboard.
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         static_cast<GtkHost*>(self)->request_close(true);
                     }),
                     host.get());
    g_action_map_add_action(G_ACTION_MAP(host->app_), G_ACTION(quit));
    g_object_unref(quit);
    const char* quit_keys[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(host->app_, "app.quit", quit_keys);
    return host;
}

int GtkHost::run() {
    const int code = g_application_run(G_APPLICATION(app_), 0, nullptr);
    end_web_views();
    return code;
}

void GtkHost::request_close(bool quit) {
    quit_after_close_ = quit_after_close_ || quit;
    if (closing_ || !view_ || !page_ready_) return finish_close();
    closing_ = true;
    close_wait_ = g_cancellable_new();
    close_timer_ = g_timeout_add(
        close_wait_ms,
        +[](gpointer self) -> gboolean {
            auto* host = static_cast<GtkHost*>(self);
            host->close_timer_ = 0;
            std::fprintf(stderr, "the page did not finish its work before closing\n");
            host->finish_close();
            return G_SOURCE_REMOVE;
        },
        this);
    webkit_web_view_call_async_javascript_function(
        view_, before_close_script, -1, nullptr, nullptr, nullptr, close_wait_,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            if (value) g_object_unref(value);
            const bool cancelled =
                error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            // A failed script (an older page without the hook) closes as a finished one does.
            if (!cancelled) static_cast<GtkHost*>(self)->finish_close();
        },
        this);
}

void GtkHost::finish_close() {
    if (close_timer_) g_source_remove(std::exchange(close_timer_, 0));
    if (close_wait_) {
        g_cancellable_cancel(close_wait_);
        g_object_unref(std::exchange(close_wait_, nullptr));
    }
    closing_ = false;
    if (quit_after_close_) {
        g_application_quit(G_APPLICATION(app_));
    } else if (window_) {
        gtk_widget_destroy(window_);
    }
}

void GtkHost::on_activate(GtkApplication*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    if (host->activated_) {
        if (host->window_) gtk_window_present(GTK_WINDOW(host->window_));
        return;
    }
    host->activated_ = true;
    startup_mark("activated");
    host->create_window();
    startup_mark("window created");
    if (host->options_.setup) {
        if (auto result = host->options_.setup(*host); !result) fail_setup_hook(result.error());
        startup_mark("setup hook returned");
    }
}

WebKitWebContext* GtkHost::create_web_context() {
    // Set before the web process starts, which reads it once.
    if (paints_with_cpu("/dev/dri", g_getenv(cpu_painting_variable)))
        g_setenv(cpu_painting_variable, "1", FALSE);
    // Local storage and caches live with the application's own data, not under the program name.
    std::string data_dir, cache_dir;
    if (auto dir = app_data_dir()) data_dir = (*dir / "webview").string();
    cache_dir = (fs::path(g_get_user_cache_dir()) / context_.config.identifier).string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.c_str(), nullptr);
    // The engine lets its heap grow between full collections by up to four times what was
    // live on a machine of 16 GB or more, and by two times below that. Scrolling a long estimate
    // drops and makes thousands of rows a minute, so on a large machine the web process rose and
    // fell by 300-500 MB over a working day, its removed rows alive until a full collection; with
    // the growth of smaller machines it stays within some 300-400 MB, and the editor's frames stay
    // within their swing from run to run.
    // Read once, by the web process; a value in the environment is kept.
    g_setenv(heap_growth_variable, heap_growth, FALSE);
    // The engine collects its garbage by the growth of the JavaScript heap, not of the page:
    // rows the grid drops while a long estimate scrolls (thousands a minute) waited for a full
    // collection, and the web process grew by some 150 MB a minute of scrolling without giving it
    // back. With a limit the engine measures the process every few seconds and, past 400 MB,
    // collects and hands freed memory back; the page itself needs some 300 MB.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 1000);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.6);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 3);
    WebKitWebContext* web =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);

    register_page_scheme(web);

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(WindowSignals::automation_started),
                         this);
    }
    return web;
}

void GtkHost::create_window() {
    const WindowConfig& config = context_.config.windows.front();
    WebKitWebContext* web = create_web_context();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& source : options_.page_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // The interface font: the stylesheet names the macOS system font first, which this platform
    // does not have, and the engine looks a missing name up again for every weight and size it
    // lays out (some 15 ms of the first layout at start). Here the list starts at Arial, the font
    // the stylesheet falls back to anyway.
    WebKitUserStyleSheet* fonts = webkit_user_style_sheet_new(
        ":root { --font-sans: Arial, sans-serif; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, fonts);
    webkit_user_style_sheet_unref(fonts);
    if (options_.startup_probe_t0) install_startup_probe(content);
    connect_bridge(content);
    connect_input_order(content);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-access-clipboard", TRUE,
        "javascript-can-open-windows-automatically", TRUE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr);
    if (g_getenv("VORNEX_PAGE_CONSOLE"))
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // Without a GPU the page is painted on the CPU and not composited through GL (the print
    // window, a related view, shares these settings).
    if (display_gl_is_software())
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", options_.automation, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(WindowSignals::decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(WindowSignals::load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(WindowSignals::load_failed), this);
    g_signal_connect(view_, "create", G_CALLBACK(WindowSignals::create), this);
    g_signal_connect(view_, "close", G_CALLBACK(WindowSignals::close_view), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WindowSignals::web_process_gone),
                     this);
    if (config.drag_drop_enabled) connect_file_drop();
    watch_view_input();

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
    // The close button waits for the page as Ctrl+Q does; the window goes once the page is done.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkHost*>(self)->request_close(false);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* host = static_cast<GtkHost*>(self);
                         // The page that waits on them goes with the window.
                         host->page_ready_ = false;
                         host->close_dialogs();
                         host->dropped_calls_.clear();
                         host->drop_held_input();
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
    if (config.visible)
        gtk_widget_show_all(window_);
    else
        gtk_widget_show(GTK_WIDGET(view_));
    if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

namespace {

// A print window's state, kept on its web view: its top-level window once shown, whether
// printing was asked before that, and how to tell the page that asked once the panel is done.
struct PrintPopup {
    GtkWidget* window = nullptr;
    bool print_asked = false;
    std::function<void()> done;
};

PrintPopup& print_state(WebKitWebView* view) {
    return *static_cast<PrintPopup*>(g_object_get_data(G_OBJECT(view), "vornex-print-popup"));
}

void close_print_popup(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_widget_destroy(GTK_IS_WINDOW(top) ? top : GTK_WIDGET(view));
}

// Whether a process of the web view's (the page, its storage and network) that this one started
// still runs. Only the engine's own helpers are asked about: their names start with "WebKit".
bool web_processes_running() {
    const std::string parent = std::to_string(getpid());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;  // not a process, or ended meanwhile
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == parent && state != "Z" && stat.compare(open + 1, 6, "WebKit") == 0) return true;
    }
    return false;
}

// The print panel over the print window. The window goes once printing is over or cancelled:
// it only carries the page to the printer (or to a PDF file).
void run_popup_print(WebKitWebView* view) {
    PrintPopup& state = print_state(view);
    state.print_asked = false;
    g_object_ref(view);
    WebKitPrintOperation* print = webkit_print_operation_new(view);
    auto response =
        webkit_print_operation_run_dialog(print, state.window ? GTK_WINDOW(state.window) : nullptr);
    if (auto done = std::exchange(state.done, nullptr)) done();
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        g_signal_connect(print, "finished",
                         G_CALLBACK(+[](WebKitPrintOperation* ended, gpointer data) {
                             auto* printed = static_cast<WebKitWebView*>(data);
                             if (gtk_widget_get_parent(GTK_WIDGET(printed)))
                                 close_print_popup(printed);
                             g_object_unref(printed);
                             g_object_unref(ended);
                         }),
                         view);
        return;
    }
    g_object_unref(print);
    if (gtk_widget_get_parent(GTK_WIDGET(view))) close_print_popup(view);
    g_object_unref(view);
}

// Now when the window is on screen, else once it is shown.
void print_when_shown(WebKitWebView* view) {
    PrintPopup& state = print_state(view);
    if (!state.window) {
        state.print_asked = true;
        return;
    }
    // Out of the call that asked: the panel runs a loop of its own.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            run_popup_print(static_cast<WebKitWebView*>(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
}

}  // namespace

void GtkHost::end_web_views() {
    // What the page keeps in local storage (the sidebar, the zoom, its settings) the web view's
    // storage process writes to disk in transactions that it commits some half a second after
    // the change, or when it ends. Ctrl+Q leaves the window standing, and the program used to
    // exit with the views alive: that commit came after the program had ended, from a process
    // nobody waited for, and a start right after could read the values from before. The views go
    // first; their processes end once the last view and its context are gone, the storage
    // process after its last commit.
    if (window_) gtk_widget_destroy(window_);
    if (print_view_) close_print_popup(print_view_);
    const gint64 deadline = g_get_monotonic_time() + web_processes_wait_us;
    while (web_processes_running()) {
        if (g_get_monotonic_time() >= deadline) {
            std::fprintf(stderr,
                         "the web view's processes still ran %lld ms after the window went\n",
                         static_cast<long long>(web_processes_wait_us / 1000));
            return;
        }
        // The engine lets its processes go from the main loop.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);
    }
}

void GtkHost::print_popup_page(PageReply& reply) {
    if (!print_view_) return reply.send_error("не открылось окно печати");
    const long id = answer_later(reply);
    PrintPopup& state = print_state(print_view_);
    // A panel already asked for is answered as done; the newer request takes its place.
    if (auto earlier = std::exchange(state.done, [this, id] { settle(id, {true, "null"}); }))
        earlier();
    print_when_shown(print_view_);
}

GtkWidget* GtkHost::open_print_window(WebKitWebView* related) {
    // A blank page opened by the interface to print generated HTML (the host script stays out
    // of pages that are not the interface's own).
    auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related));
    g_object_set_data_full(
        G_OBJECT(popup), "vornex-print-popup", new PrintPopup, +[](gpointer data) {
            auto* state = static_cast<PrintPopup*>(data);
            // A page still waiting hears that the panel is not coming.
            if (state->done) state->done();
            delete state;
        });
    if (print_view_)
        g_object_remove_weak_pointer(G_OBJECT(print_view_),
                                     reinterpret_cast<gpointer*>(&print_view_));
    print_view_ = popup;
    g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&print_view_));
    g_signal_connect(popup, "decide-policy", G_CALLBACK(WindowSignals::popup_policy), this);
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer self) {
                         auto* host = static_cast<GtkHost*>(self);
                         GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                         const char* title = webkit_web_view_get_title(view);
                         gtk_window_set_title(
                             GTK_WINDOW(window),
                             title && *title ? title : host->context_.config.product_name.c_str());
                         gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
                         if (host->window_)
                             gtk_window_set_transient_for(GTK_WINDOW(window),
                                                          GTK_WINDOW(host->window_));
                         gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
                         gtk_widget_show_all(window);
                         PrintPopup& state = print_state(view);
                         state.window = window;
                         if (state.print_asked) print_when_shown(view);
                     }),
                     this);
    // The window is named after the page, which is the name a saved PDF gets.
    g_signal_connect(
        popup, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
            const char* title = webkit_web_view_get_title(view);
            if (GtkWidget* window = print_state(view).window; window && title && *title)
                gtk_window_set_title(GTK_WINDOW(window), title);
        }),
        nullptr);
    // The page's own print() gets the same panel over its window.
    g_signal_connect(
        popup, "print",
        G_CALLBACK(+[](WebKitWebView* view, WebKitPrintOperation*, gpointer) -> gboolean {
            print_when_shown(view);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(popup, "close",
                     G_CALLBACK(+[](WebKitWebView* view, gpointer) { close_print_popup(view); }),
                     nullptr);
    return GTK_WIDGET(popup);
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
        if (fs::is_directory(candidate / "examples", ec))
            return fs::weakly_canonical(candidate, ec);
    return exe;
}

}  // namespace vornex
