// The fixed description of the application that the host is built from: names, version, the one
// window, the page's content security policy, the window's command grants and the embedded
// interface. Nothing here changes at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/asset_table.h"

namespace vornex {

// The scheme and origin the interface is served from.
inline constexpr std::string_view page_scheme = "vornex";
inline constexpr std::string_view page_origin = "vornex://localhost";

struct SemVersion {
    unsigned major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
    friend bool operator==(const SemVersion&, const SemVersion&) = default;
};

enum class TitleBarStyle { visible, transparent, overlay };
enum class WindowTheme { light, dark };

// Attributes left unset here (devtools, background colour, user agent, data folder, ...) take
// the host's defaults.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    double width = 1280, height = 800;
    double min_width = 900, min_height = 600;
    std::optional<double> max_width, max_height, x, y;
    bool center = false;
    bool create = true;
    bool drag_drop_enabled = true;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool focus = true, focusable = true, visible = true, decorations = true, shadow = true;
    bool fullscreen = false, maximized = false, transparent = false;
    bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
    bool content_protected = false, skip_taskbar = false;
    bool hidden_title = false, accept_first_mouse = false, incognito = false;
    bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false;
    bool use_https_scheme = false, disable_input_accessory_view = false;
    bool allow_link_preview = true, general_autofill_enabled = true;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    std::optional<WindowTheme> theme;  // none: the system appearance
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

struct AppConfig {
    std::string product_name;
    std::string executable_name;
    std::string version_text;
    SemVersion version;
    std::string identifier;
    std::string description;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> bundle_icons;
    std::span<const std::uint8_t> window_icon_rgba;  // 32 × 32
    std::vector<WindowConfig> windows;
    std::vector<CspDirective> csp;
};

// One host command a window may call, e.g. "plugin:dialog|open" for window "main".
struct CommandGrant {
    std::string command;
    std::string window;
    bool local_origin_only = true;
};

struct ApplicationContext {
    AppConfig config;
    std::vector<CommandGrant> grants;
    AssetTable assets;
    std::string global_script_digest;
    std::vector<std::pair<std::string, std::vector<std::string>>> page_script_digests;
};

ApplicationContext build_application_context(const EmbeddedAssets& embedded);

// "0.2.0" -> 0, 2, 0; nothing for a text that is not a semantic version.
std::optional<SemVersion> parse_sem_version(std::string_view text);

// The host plugins' commands granted to window "main", plugin by plugin.
struct PluginPermissions {
    std::string_view plugin;
    std::span<const std::string_view> commands;
};
std::span<const PluginPermissions> main_window_permissions();

}  // namespace vornex
