// Timing start-up: with a start time given, the page reports its first paint, the host prints
// the time since the start and quits.
#include <cstdio>
#include <ctime>

#include "app/startup_trace.h"
#include "host/gtk/first_paint_probe.h"
#include "host/gtk/gtk_host.h"

namespace vornex {

struct StartupProbeSignals {
    static void first_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
        static_cast<GtkHost*>(self)->on_first_paint();
    }
};

// Adds the first-paint probe script to the top frame at document start and routes its
// "vornexProbe" messages to on_first_paint; the signal is connected before the handler name is
// registered.
void GtkHost::install_startup_probe(WebKitUserContentManager* content) {
    WebKitUserScript* probe =
        webkit_user_script_new(first_paint_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    g_signal_connect(content, "script-message-received::vornexProbe",
                     G_CALLBACK(StartupProbeSignals::first_paint), this);
    webkit_user_content_manager_register_script_message_handler(content, "vornexProbe");
}

// Expects startup_probe_t0 to be set, in nanoseconds of the realtime clock. A gap of 250,000,000
// ns prints "first paint after 250.0 ms", and then the application quits.
void GtkHost::on_first_paint() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    std::printf("first paint after %.1f ms\n", (ns - *options_.startup_probe_t0) / 1e6);
    std::fflush(stdout);
    startup_mark("first paint");
    g_application_quit(G_APPLICATION(app_));
}

}  // namespace vornex
