/*
 * Exercises the command bridge: route_command uses the window label, the page URI and the command
 * name to send a call to a host plugin or to the program's own commands, or to refuse it.
 * parse_bridge_message turns the page's JSON text into a key, a kind, a command and either JSON
 * arguments or raw bytes. The same file checks the fixed ApplicationContext from
 * build_application_context, the per-plugin permission lists behind its grants, and
 * parse_sem_version. Every context here is built from an empty asset table with no digests.
 */
#include "host/command_bridge.h"

#include <gtest/gtest.h>

namespace vornex {
namespace {

ApplicationContext context() { return build_application_context({AssetTable({}), "", {}, {}}); }

// A page on the program's own origin with a path after the host, which the granted commands below
// accept.
constexpr std::string_view home = "vornex://localhost/editor/3";

TEST(CommandBridge, HostCommandsFollowTheWindowGrants) {
    auto ctx = context();
    // Names of the form plugin:<plugin>|<command> are split at the bar into the plugin and command
    // fields.
    auto open = route_command(ctx, "main", home, "plugin:dialog|open");
    EXPECT_EQ(open.route, CallRoute::plugin);
    EXPECT_EQ(open.plugin, "dialog");
    EXPECT_EQ(open.command, "open");
    for (std::string_view granted : {"plugin:dialog|confirm", "plugin:event|listen",
                                     "plugin:window|inner_size", "plugin:app|version"})
        EXPECT_EQ(route_command(ctx, "main", home, granted).route, CallRoute::plugin) << granted;

    // Each refusal has one cause: the global-shortcut commands and window|close are not granted,
    // the trailing space in "open " is not trimmed so that name matches no grant, fs has no grant
    // at all, window "other" has no grants, and an https page is not the program's origin.
    struct Case {
        std::string_view window, uri, name;
    } refused[] = {
        {"main", home, "plugin:global-shortcut|register"},
        {"main", home, "plugin:global-shortcut|is_registered"},
        {"main", home, "plugin:window|close"},
        {"main", home, "plugin:dialog|open "},
        {"main", home, "plugin:fs|read_file"},
        {"other", home, "plugin:dialog|open"},
        {"main", "https://example.com/", "plugin:dialog|open"},
    };
    for (const auto& c : refused) {
        auto call = route_command(ctx, c.window, c.uri, c.name);
        EXPECT_EQ(call.route, CallRoute::refused) << c.name;
        // Every refusal gives the same message, built from the name as received, trailing space
        // included.
        EXPECT_EQ(call.error, "Command " + std::string(c.name) + " not allowed by ACL");
    }
}

TEST(CommandBridge, ProgramCommandsOnlyFromTheOwnOrigin) {
    auto ctx = context();
    for (std::string_view uri : {"vornex://localhost/", "vornex://localhost",
                                 "vornex://localhost?x", "vornex://localhost/#/a"}) {
        auto call = route_command(ctx, "main", uri, "list_estimates");
        EXPECT_EQ(call.route, CallRoute::program) << uri;
        EXPECT_EQ(call.command, "list_estimates");
    }
    // A host that only starts with localhost, another scheme on the same host, a file page,
    // about:blank and an empty URI are all refused.
    for (std::string_view uri : {"vornex://localhost.example.com/", "https://localhost/",
                                 "file:///home/u/x.html", "about:blank", ""}) {
        auto call = route_command(ctx, "main", uri, "list_estimates");
        EXPECT_EQ(call.route, CallRoute::refused) << uri;
        EXPECT_EQ(call.error, "Command list_estimates not allowed by ACL");
    }
}

TEST(CommandBridge, GrantsAreTheDefaultSetsOfWindowMain) {
    auto ctx = context();
    // 97 is the sum of the per-plugin command counts in GrantsEveryPluginItsCommandList:
    // 8+4+5+22+8+1+12+5+28+4.
    EXPECT_EQ(ctx.grants.size(), 97u);
    for (const auto& grant : ctx.grants) {
        EXPECT_EQ(grant.window, "main");
        EXPECT_TRUE(grant.local_origin_only);
        EXPECT_FALSE(grant.command.starts_with("plugin:global-shortcut|"));
    }
}

TEST(CommandBridge, ParsesInvokeAndReadyMessages) {
    // The argument keys arrive in a different order but still compare equal, because
    // nlohmann::json objects compare by content.
    auto invoke = parse_bridge_message(
        R"({"key":"k","kind":"invoke","cmd":"get_estimate","args":{"id":3,"b":[1]}})");
    ASSERT_TRUE(invoke) << invoke.error();
    EXPECT_EQ(invoke->key, "k");
    EXPECT_EQ(invoke->cmd, "get_estimate");
    EXPECT_EQ(std::get<nlohmann::json>(invoke->args), nlohmann::json::parse(R"({"b":[1],"id":3})"));

    // Without args the arguments are an empty JSON object, not null.
    auto no_args = parse_bridge_message(R"({"key":"k","kind":"invoke","cmd":"list_estimates"})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(std::get<nlohmann::json>(no_args->args), nlohmann::json::object());

    // A bytes array fills the other alternative of args, a byte vector; 0 and 255 are the bounds
    // that still parse.
    auto bytes = parse_bridge_message(R"({"key":"k","kind":"invoke","cmd":"x","bytes":[0,255,7]})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->args),
              (std::vector<std::uint8_t>{0, 255, 7}));

    // A ready message needs only key and kind.
    auto ready = parse_bridge_message(R"({"key":"k","kind":"ready"})");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, "ready");
}

// JSON.stringify escapes half of a surrogate pair on its own; the call must still be answered.
TEST(CommandBridge, LoneSurrogatesInPageTextBecomeReplacementCharacters) {
    struct Case {
        std::string_view name_json;
        std::string_view name;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"(a\ud800b)", "a\uFFFDb"},
             {R"(\udc00)", "\uFFFD"},
             {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
             {R"(\ud83d\u0041)", "\uFFFDA"},
             {R"(\\ud800 \" \ud800)", "\\ud800 \" \uFFFD"},
         }) {
        const std::string text =
            std::string(
                R"({"key":"k","kind":"invoke","cmd":"save_to_global_memory","args":{"name":")") +
            std::string(c.name_json) + R"("}})";
        auto message = parse_bridge_message(text);
        ASSERT_TRUE(message) << c.name_json;
        EXPECT_EQ(std::get<nlohmann::json>(message->args).at("name"), c.name) << c.name_json;
    }
}

TEST(CommandBridge, RefusesMalformedMessages) {
    // Refused in turn: empty text, a JSON array, non-JSON text, a missing or numeric key, invoke
    // without cmd, an unknown kind, byte values outside 0..255, and bytes given as a string.
    for (std::string_view text :
         {"", "[]", "not json", R"({"kind":"invoke","cmd":"x"})",
          R"({"key":1,"kind":"invoke","cmd":"x"})", R"({"key":"k","kind":"invoke"})",
          R"({"key":"k","kind":"other"})", R"({"key":"k","kind":"invoke","cmd":"x","bytes":[256]})",
          R"({"key":"k","kind":"invoke","cmd":"x","bytes":[-1]})",
          R"({"key":"k","kind":"invoke","cmd":"x","bytes":"AAA="})"})
        EXPECT_FALSE(parse_bridge_message(text)) << text;
}

TEST(ApplicationContext, HoldsTheFixedConfiguration) {
    auto ctx = context();
    const auto& config = ctx.config;
    EXPECT_EQ(config.product_name, "Vornex");
    EXPECT_EQ(config.executable_name, "kalvora");
    EXPECT_EQ(config.version_text, "0.2.0");
    // The parsed version has empty pre-release and build parts, matching the plain version text.
    EXPECT_EQ(config.version, (SemVersion{0, 2, 0, "", ""}));
    EXPECT_EQ(config.identifier, "com.kalvora.desktop");
    EXPECT_EQ(config.description, "Десктопный редактор строительных смет");
    EXPECT_EQ(config.frontend_dist, "../dist");
    EXPECT_EQ(config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Vornex");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 900);
    EXPECT_EQ(main.min_height, 600);
    // The optional size limits and the position are all unset.
    EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y);
    for (bool on :
         {main.create, main.drag_drop_enabled, main.resizable, main.maximizable, main.minimizable,
          main.closable, main.focus, main.focusable, main.visible, main.decorations, main.shadow,
          main.allow_link_preview, main.general_autofill_enabled})
        EXPECT_TRUE(on);
    for (bool off :
         {main.center, main.fullscreen, main.maximized, main.transparent, main.always_on_top,
          main.always_on_bottom, main.visible_on_all_workspaces, main.content_protected,
          main.skip_taskbar, main.hidden_title, main.accept_first_mouse, main.incognito,
          main.zoom_hotkeys_enabled, main.browser_extensions_enabled, main.use_https_scheme,
          main.disable_input_accessory_view})
        EXPECT_FALSE(off);
    EXPECT_EQ(main.title_bar_style, TitleBarStyle::visible);
    EXPECT_EQ(main.theme, std::nullopt);
}

TEST(ApplicationContext, GrantsEveryPluginItsCommandList) {
    // Permissions are compared by index, so main_window_permissions has to list the plugins in
    // exactly this order.
    const std::pair<std::string_view, std::size_t> counts[] = {
        {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 12}, {"webview", 5}, {"window", 28}, {"dialog", 4},
    };
    auto permissions = main_window_permissions();
    ASSERT_EQ(permissions.size(), std::size(counts));
    for (std::size_t i = 0; i < permissions.size(); ++i) {
        EXPECT_EQ(permissions[i].plugin, counts[i].first);
        EXPECT_EQ(permissions[i].commands.size(), counts[i].second) << counts[i].first;
    }
    // Queries only: the window cannot be moved, resized or closed by the page.
    auto ctx = context();
    // window|inner_size is granted, but commands that change the window or the webview are not.
    for (std::string_view command : {"plugin:window|close", "plugin:window|set_size",
                                     "plugin:window|set_title", "plugin:webview|set_webview_size"})
        EXPECT_FALSE(command_granted(ctx, "main", true, command)) << command;
}

TEST(ApplicationContext, ParsesSemanticVersions) {
    // Major, minor and patch are read as numbers, the text after "-" as pre-release and the text
    // after "+" as build.
    EXPECT_EQ(parse_sem_version("1.22.333-rc.1+b7"), (SemVersion{1, 22, 333, "rc.1", "b7"}));
    // Rejected: too few or too many numeric parts, a non-digit, a leading zero, an empty part, and
    // "-" or "+" with nothing after it.
    for (std::string_view bad :
         {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+", "1..3", "1.2.3.4"})
        EXPECT_EQ(parse_sem_version(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vornex
