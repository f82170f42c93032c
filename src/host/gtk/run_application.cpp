#include "host/gtk/run_application.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdlib>
#include <optional>

#include "app/failure_report.h"
#include "app/shortcuts.h"
#include "app/startup.h"
#include "app/startup_trace.h"
#include "host/gtk/gtk_host.h"
#include "host/invoke_key.h"
#include "platform/os_error.h"

namespace vornex {

// Made at build time from the interface build, the host script and the icon.
extern const EmbeddedAssets embedded_assets;
extern const std::string_view host_script;

namespace {

// The context holds the whole resolved grant list; it is built on a thread with a large stack
// rather than on the main thread's.
ApplicationContext build_context_on_startup_thread() {
    struct Job {
        std::optional<ApplicationContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        +[](void* data) -> void* {
            static_cast<Job*>(data)->context = build_application_context(embedded_assets);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", os_error_text(rc)));
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

std::string page_init_script(const std::string& invoke_key) {
    // The script is a function expression; the key goes in as its argument, so the key never
    // sits on the page's global object.
    return fmt::format("{}({});\n", host_script, nlohmann::json(invoke_key).dump());
}

}  // namespace

[[noreturn]] void run_application(const LaunchOptions& launch) {
    install_panic_reporter();
    startup_mark("entry");

    HostOptions options;
    auto key = generate_invoke_key();
    if (!key) fatal(key.error());
    options.invoke_key = *key;
    // The dialog plugin's part of the page script (alert and confirm) is in the host script.
    options.page_scripts.push_back(page_init_script(options.invoke_key));
    options.automation = launch.automation;
    if (const char* t0 = std::getenv("VORNEX_STARTUP_PROBE"); t0 && *t0)
        options.startup_probe_t0 = std::strtoll(t0, nullptr, 10);
    options.shortcut_handler = handle_global_shortcut;
    options.setup = app_setup_in_background;
    options.dispatcher = dispatch_command_async;

    ApplicationContext context = build_context_on_startup_thread();
    startup_mark("context built");

    auto host = GtkHost::build(std::move(context), std::move(options));
    if (!host) {
        report_startup_failure(host.error());
        std::exit(1);
    }
    startup_mark("host built");
    int code = (*host)->run();
    // The database may still be opening on its thread (the window closed during a migration).
    wait_for_startup_thread(**host);
    host->reset();
    std::exit(code);
}

}  // namespace vornex
