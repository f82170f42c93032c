// The start-up benchmark's baseline: a bare GTK window with a WebKitGTK view showing one line
// of HTML, timed by the program's own first-paint probe. With VORNEX_STARTUP_PROBE set to the
// start time (nanoseconds, realtime clock) it prints "first paint after N ms" and quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/gtk/first_paint_probe.h"

namespace {

long long started_at = 0;

void on_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    std::printf("first paint after %.1f ms\n", (ns - started_at) / 1e6);
    std::fflush(stdout);
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
    const char* t0 = std::getenv("VORNEX_STARTUP_PROBE");
    if (!t0 || !*t0) {
        std::fprintf(stderr, "bare_webview: set VORNEX_STARTUP_PROBE to the start time in ns\n");
        return 2;
    }
    started_at = std::strtoll(t0, nullptr, 10);
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* probe =
        webkit_user_script_new(vornex::first_paint_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    g_signal_connect(content, "script-message-received::vornexProbe", G_CALLBACK(on_paint),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "vornexProbe");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body><p>Vornex</p></body></html>", nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
