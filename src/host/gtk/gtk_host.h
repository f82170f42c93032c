// The desktop host on GTK 3 and WebKitGTK: one window with the web view, the interface served
// from the embedded table through the vornex:// scheme, the page's command bridge with its
// checks, events to the page, the dialogs, file drops and the global shortcuts.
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

    static void on_activate(GtkApplication* app, gpointer self);
    void create_window();
    WebKitWebContext* create_web_context();
    void serve_request(WebKitURISchemeRequest* request);
    void handle_message(JSCValue* value, WebKitScriptMessageReply* handle);
    void handle_plugin(const RoutedCall& call, const nlohmann::json& args,
                       PageReply& reply);
    void deliver(const std::string& event, const std::string& payload_json);
    void flush_events();
    void print_page(PageReply& reply);
    // Tells the page that the answer comes later; its id for `settle`.
    long answer_later(PageReply& reply);
    // Gives the page the later answer, unless the page has gone.
    void settle(long id, const CommandReply& result);
    GtkWidget* open_print_window(WebKitWebView* related);

    // Dialogs answer when the user has closed them; the reply is kept until then.
    void open_dialog(const nlohmann::json& options, bool save, PageReply& reply);
    void message_dialog(const nlohmann::json& args, bool confirm, PageReply& reply);
    // A dialog the page waits on: its reply and what the dialog gives when closed unanswered.
    struct PendingDialog {
        long id;  // of the answer the page waits for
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

    // File drops: WebKit fetches the drag's data at its first motion; the paths are kept for
    // that drag and reported with the enter and drop events.
    void on_drag_data(GdkDragContext* context, GtkSelectionData* data);
    void on_drag_motion(GdkDragContext* context, int x, int y);
    void on_drag_leave(GdkDragContext* context);
    void on_drag_drop(GdkDragContext* context, int x, int y);

    void on_shortcut(const char* keystring);
    void on_key_release(unsigned keycode, bool repeat);
    void on_first_paint();

    ApplicationContext context_;
    HostOptions options_;
    GtkApplication* app_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool activated_ = false;
    bool page_ready_ = false;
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

    // A key held down repeats its press; only the first press of a hold reaches the handler,
    // and the key's release ends the hold.
    struct ShortcutBinding {
        Shortcut shortcut;
        unsigned keycode = 0;
        bool held = false;
    };
    std::map<std::string, ShortcutBinding> shortcuts_;  // keybinder accelerator -> binding
    bool release_filter_installed_ = false;

    friend struct GtkHostSignals;
};

// `kalvora --alert TITLE MESSAGE`: a modal message dialog; returns when it is dismissed
// (0), or 1 at once when there is no display.
int run_alert_mode(const char* title, const char* message);

}  // namespace vornex
