// The desktop host on GTK 3 and WebKitGTK: one window with the web view, the interface served
// from the embedded table through the vornex:// scheme, the page's command bridge with its
// checks, events to the page, the dialogs, file drops and the global shortcuts.
//
// One class, its parts in one file each: the window and its lifecycle (gtk_host.cpp), the
// bridge and the scheme (bridge.cpp), the host commands (plugin_commands.cpp), dialogs.cpp,
// file_drop.cpp, shortcuts.cpp and the start-up probe (startup_probe.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/host.h"
#include "host/app_context.h"
#include "host/command_bridge.h"
#include "host/gtk/page_reply.h"

namespace vornex {

using SetupHook = std::function<std::expected<void, std::string>(Host&)>;
using ShortcutHandler = std::function<void(Host&, const Shortcut&, ShortcutState)>;
// Answers through the sink, at once or later from the main loop; false for a name that is not
// a program command.
using CommandDispatcher =
    std::function<bool(std::string_view, const InvokeArgs&, Host&, ReplySink)>;

// Which file dialog: choosing files (or a folder) to open, or a file to save to.
enum class FileDialogKind { open, save };
// Which message dialog: a message with OK, or a question with yes and no.
enum class MessageDialogKind { message, confirm };

// What the entry point hands the host before it is built.
struct HostOptions {
    std::string invoke_key;
    std::vector<std::string> page_scripts;  // run at document start, in this order
    bool automation = false;
    // Start time (ns since the epoch) for timing start-up: the host prints the time to the
    // page's first paint and quits.
    std::optional<long long> startup_probe_t0;
    SetupHook setup;
    ShortcutHandler shortcut_handler;
    CommandDispatcher dispatcher;
};

class GtkHost final : public Host {
  public:
    // Opens the display and prepares the application; the window comes when the loop starts.
    static std::expected<std::unique_ptr<GtkHost>, std::string> build(ApplicationContext context,
                                                                      HostOptions options);
    ~GtkHost() override;

    // Runs the event loop until the application quits; its exit code.
    int run();

    void emit(std::string_view event, const nlohmann::json& payload) override;
    std::expected<std::filesystem::path, std::string> app_data_dir() const override;
    std::expected<std::filesystem::path, std::string> resource_dir() const override;
    std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override;
    void post_to_main_loop(std::function<void()> work) override;

  private:
    GtkHost(ApplicationContext context, HostOptions options);

    // The window and its lifecycle (gtk_host.cpp).
    static void on_activate(GtkApplication* app, gpointer self);
    // Ctrl+Q (`quit`) and the window's close button: the page first stores what its fields show,
    // for at most `close_wait_ms`; a second request while it does so closes at once.
    void request_close(bool quit);
    void finish_close();
    // Closes the windows left at the end and waits (boundedly) for the web view's processes.
    void end_web_views();
    void create_window();
    WebKitWebContext* create_web_context();
    // A blank window the page opens to print generated HTML.
    GtkWidget* open_print_window(WebKitWebView* related);
    // That window's page while it is open (a weak pointer).
    WebKitWebView* print_view_ = nullptr;
    const WindowConfig& main_window() const { return context_.config.windows.front(); }

    // The bridge and the scheme (bridge.cpp).
    void register_page_scheme(WebKitWebContext* web);
    void connect_bridge(WebKitUserContentManager* content);
    void serve_request(WebKitURISchemeRequest* request);
    void handle_message(JSCValue* value, WebKitScriptMessageReply* handle);
    // Tells the page that the answer comes later; its id for `settle`.
    long answer_later(PageReply& reply);
    // Gives the page the later answer, unless the page has gone.
    void settle(long id, const CommandReply& result);
    void deliver(const std::string& event, const std::string& payload_json);
    void flush_events();

    // The host commands (plugin_commands.cpp), found by "plugin|command".
    using PluginCommand = void (*)(GtkHost&, const nlohmann::json& args, PageReply& reply);
    using PluginCommands = std::map<std::string, PluginCommand, std::less<>>;
    static const PluginCommands& plugin_commands();
    void handle_plugin(const RoutedCall& call, const nlohmann::json& args, PageReply& reply);
    void emit_from_page(const nlohmann::json& args, PageReply& reply);
    void print_page(PageReply& reply);
    // The print panel over the print window the page opened last; answers once it is closed.
    void print_popup_page(PageReply& reply);
    nlohmann::json view_size() const;
    nlohmann::json window_size() const;
    nlohmann::json scaled_size(int width, int height) const;
    bool window_state(GdkWindowState bit) const;

    // Dialogs (dialogs.cpp) answer when the user has closed them.
    void open_dialog(const nlohmann::json& options, FileDialogKind mode, PageReply& reply);
    void message_dialog(const nlohmann::json& args, MessageDialogKind mode, PageReply& reply);
    // A dialog the page waits on: its answer's id and what the dialog gives when closed
    // unanswered.
    struct PendingDialog {
        long id;
        nlohmann::json cancelled;
        bool multiple = false;
        GtkHost* host = nullptr;
        GtkFileChooserNative* chooser = nullptr;  // file dialogs
        GtkWidget* message = nullptr;             // message and confirmation dialogs
    };
    // Answers the page, closes the dialog and forgets it.
    void finish_dialog(PendingDialog* pending, const nlohmann::json& answer);
    // Every open dialog answered as closed, before the window goes.
    void close_dialogs();

    // File drops (file_drop.cpp): WebKit fetches the drag's data at its first motion; the paths
    // are kept for that drag and reported with the enter and drop events.
    void connect_file_drop();
    void on_drag_data(GdkDragContext* context, GtkSelectionData* data);
    void on_drag_motion(GdkDragContext* context, int x, int y);
    void on_drag_leave(GdkDragContext* context);
    void on_drag_drop(GdkDragContext* context, int x, int y);

    // Global shortcuts (shortcuts.cpp).
    void on_shortcut(const char* keystring);
    void on_key_release(unsigned keycode, bool repeat);
    void remove_release_filter();

    // Input in the order it came (input_order.cpp): keys and pointer presses are handed to the
    // view so that neither overtakes the other on the way to the page.
    enum class InputKind { key, pointer, other };
    static InputKind input_kind(const GdkEvent* event);
    void connect_input_order(WebKitUserContentManager* content);
    void watch_view_input();
    gboolean on_view_input(GdkEvent* event);
    void on_page_input(InputKind kind);
    bool input_may_pass(InputKind kind) const;
    void count_passed(const GdkEvent* event, InputKind kind);
    void pass_held_input();
    void wait_for_page_input();
    // What was handed on is taken as arrived (a new page, or one that does not tell).
    void forget_input_on_way();
    void drop_held_input();

    // The start-up probe (startup_probe.cpp).
    void install_startup_probe(WebKitUserContentManager* content);
    void on_first_paint();

    ApplicationContext context_;
    HostOptions options_;
    GtkApplication* app_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool activated_ = false;
    bool page_ready_ = false;
    bool closing_ = false;           // the page is finishing its work before the close
    bool quit_after_close_ = false;  // the close asked for is Ctrl+Q's: the application ends
    GCancellable* close_wait_ = nullptr;
    guint close_timer_ = 0;
    bool ready_before_load_ = false;  // the page was ready when the load under way started
    std::deque<std::pair<std::string, std::string>> pending_events_;
    long next_listener_id_ = 1;
    long next_answer_id_ = 1;
    std::deque<HeldReply> dropped_calls_;  // held unanswered while their page lasts
    std::set<PendingDialog*> dialogs_;

    GdkDragContext* drag_context_ = nullptr;
    std::vector<std::string> drag_paths_;
    bool drag_entered_ = false;
    bool drag_leave_pending_ = false;

    // Key and pointer events handed to the view that the page has not told of yet, and the
    // events held until it does.
    int keys_on_way_ = 0;
    int pointer_on_way_ = 0;
    std::deque<GdkEvent*> held_input_;
    std::deque<GdkEventKey> keys_passed_;  // the last keys handed on, to know them coming back
    guint input_timer_ = 0;
    bool replaying_input_ = false;

    // A key held down repeats its press; only the first press of a hold reaches the handler,
    // and the key's release ends the hold.
    struct ShortcutBinding {
        Shortcut shortcut;
        unsigned keycode = 0;
        bool held = false;
    };
    std::map<std::string, ShortcutBinding> shortcuts_;  // keybinder accelerator -> binding
    bool release_filter_installed_ = false;

    // The C callbacks of each part.
    friend struct WindowSignals;
    friend struct BridgeSignals;
    friend struct FileDropSignals;
    friend struct ShortcutSignals;
    friend struct StartupProbeSignals;
    friend struct InputOrderSignals;
};

}  // namespace vornex
