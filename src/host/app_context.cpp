/*
 * Builds the ApplicationContext the host starts from: the plugin commands the main window may
 * call, a content security policy, the app's configuration and its parsed version.
 * build_application_context turns each listed command into a grant named
 * "plugin:<plugin>|<command>" and copies the embedded page script digests into owned strings.
 * main_window_permissions exposes the same table read-only, so the grants and that view come from
 * one list.
 */
#include "host/app_context.h"

#include <fmt/format.h>

#include <charconv>

#include "app/build_info.h"

namespace vornex {
namespace {

using namespace std::string_view_literals;

// Command names for each plugin, as they appear after the "|" in a grant; a name added here is
// granted to the main window with no other change.
constexpr std::string_view app_commands[] = {
    "bundle_type"sv,       "identifier"sv,      "name"sv,
    "register_listener"sv, "remove_listener"sv, "supports_multiple_windows"sv,
    "version"sv,           "host_version"sv};
constexpr std::string_view event_commands[] = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
constexpr std::string_view image_commands[] = {"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv,
                                               "size"sv};
constexpr std::string_view menu_commands[] = {"append"sv,
                                              "create_default"sv,
                                              "get"sv,
                                              "insert"sv,
                                              "is_checked"sv,
                                              "is_enabled"sv,
                                              "items"sv,
                                              "new"sv,
                                              "popup"sv,
                                              "prepend"sv,
                                              "remove"sv,
                                              "remove_at"sv,
                                              "set_accelerator"sv,
                                              "set_as_app_menu"sv,
                                              "set_as_help_menu_for_nsapp"sv,
                                              "set_as_window_menu"sv,
                                              "set_as_windows_menu_for_nsapp"sv,
                                              "set_checked"sv,
                                              "set_enabled"sv,
                                              "set_icon"sv,
                                              "set_text"sv,
                                              "text"sv};
constexpr std::string_view path_commands[] = {
    "basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
    "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
constexpr std::string_view resources_commands[] = {"close"sv};
constexpr std::string_view tray_commands[] = {"get_by_id"sv,
                                              "new"sv,
                                              "remove_by_id"sv,
                                              "set_icon"sv,
                                              "set_icon_as_template"sv,
                                              "set_icon_with_as_template"sv,
                                              "set_menu"sv,
                                              "set_show_menu_on_left_click"sv,
                                              "set_temp_dir_path"sv,
                                              "set_title"sv,
                                              "set_tooltip"sv,
                                              "set_visible"sv};
constexpr std::string_view webview_commands[] = {"get_all_webviews"sv, "internal_toggle_devtools"sv,
                                                 "print"sv, "webview_position"sv, "webview_size"sv};
constexpr std::string_view window_commands[] = {"activity_name"sv,
                                                "available_monitors"sv,
                                                "current_monitor"sv,
                                                "cursor_position"sv,
                                                "get_all_windows"sv,
                                                "inner_position"sv,
                                                "inner_size"sv,
                                                "internal_toggle_maximize"sv,
                                                "is_always_on_top"sv,
                                                "is_closable"sv,
                                                "is_decorated"sv,
                                                "is_enabled"sv,
                                                "is_focused"sv,
                                                "is_fullscreen"sv,
                                                "is_maximizable"sv,
                                                "is_maximized"sv,
                                                "is_minimizable"sv,
                                                "is_minimized"sv,
                                                "is_resizable"sv,
                                                "is_visible"sv,
                                                "monitor_from_point"sv,
                                                "outer_position"sv,
                                                "outer_size"sv,
                                                "primary_monitor"sv,
                                                "scale_factor"sv,
                                                "scene_identifier"sv,
                                                "theme"sv,
                                                "title"sv};
// An array yields grants only through its entry in the permissions table below.
constexpr std::string_view dialog_commands[] = {"message"sv, "open"sv, "save"sv, "confirm"sv};

// The global-shortcut plugin is absent on purpose: only native code registers shortcuts.
constexpr PluginPermissions permissions[] = {
    {"app", app_commands},       {"event", event_commands},     {"image", image_commands},
    {"menu", menu_commands},     {"path", path_commands},       {"resources", resources_commands},
    {"tray", tray_commands},     {"webview", webview_commands}, {"window", window_commands},
    {"dialog", dialog_commands},
};

std::vector<CspDirective> content_security_policy_directives() {
    std::string scheme_source = fmt::format("{}:", page_scheme);
    std::string site = fmt::format("https://{}", site_host);
    std::string www_site = fmt::format("https://www.{}", site_host);
    return {
        {"default-src",
         {"'self'", "ipc:", "http://ipc.localhost", scheme_source,
          "asset:", "http://asset.localhost", "blob:", "data:"}},
        {"connect-src",
         {"ipc:", "http://ipc.localhost", scheme_source, "asset:", "http://asset.localhost",
          "http://localhost:*", "ws://localhost:*", site, www_site}},
        {"script-src", {"'self'", "'unsafe-inline'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "asset:", "http://asset.localhost", "blob:", "data:"}},
    };
}

}  // namespace

// A view of the static table; its names refer to string literals, so the span stays valid for the
// program's whole life.
std::span<const PluginPermissions> main_window_permissions() { return permissions; }

// Parses MAJOR.MINOR.PATCH with an optional "-pre-release" and "+build". The build is split off
// first at the first "+", then the pre-release at the first "-" before it, so "1.2.3-rc.1+b-7"
// gives pre-release "rc.1" and build "b-7". Their contents are not checked beyond being non-empty.
std::optional<SemVersion> parse_sem_version(std::string_view text) {
    SemVersion version;
    std::string_view rest = text;
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (version.build.empty()) return std::nullopt;
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
        if (version.pre_release.empty()) return std::nullopt;
    }
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = rest.find('.');
        std::string_view number = i < 2 ? rest.substr(0, dot) : rest;
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        if (number.empty() || (number.size() > 1 && number[0] == '0')) return std::nullopt;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
        if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
        if (i < 2) rest = rest.substr(dot + 1);
    }
    return version;
}

ApplicationContext build_application_context(const EmbeddedAssets& embedded) {
    AppConfig config;
    config.product_name = std::string(product_name);
    config.executable_name = "kalvora";
    config.version_text = std::string(product_version);
    // Precondition: product_version must parse as a version, since the optional is dereferenced
    // without a check.
    config.version = *parse_sem_version(config.version_text);
    config.identifier = std::string(app_identifier);
    config.description = "Десктопный редактор строительных смет";
    config.frontend_dist = "../dist";
    config.dev_url = "http://localhost:1420/";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    config.window_icon_rgba = embedded.window_icon_rgba;
    // A single window config is added, titled with the product name; its other fields keep their
    // defaults.
    WindowConfig main;
    main.title = config.product_name;
    config.windows.push_back(std::move(main));
    config.csp = content_security_policy_directives();

    // One grant per listed command, each paired with "main" and true, for example
    // "plugin:window|title"; the lists above give 97 grants.
    std::vector<CommandGrant> grants;
    for (const auto& plugin : permissions)
        for (auto command : plugin.commands)
            grants.push_back({fmt::format("plugin:{}|{}", plugin.plugin, command), "main", true});

    // Each page key and script digest is copied into a std::string so the context owns them.
    std::vector<std::pair<std::string, std::vector<std::string>>> page_digests;
    for (const auto& page : embedded.page_digests)
        page_digests.emplace_back(
            std::string(page.key),
            std::vector<std::string>(page.script_digests.begin(), page.script_digests.end()));

    // embedded.table is passed on as it is; only the global script digest and page digests are
    // turned into owned strings.
    return ApplicationContext{std::move(config), std::move(grants), embedded.table,
                              std::string(embedded.global_script_digest), std::move(page_digests)};
}

}  // namespace vornex
