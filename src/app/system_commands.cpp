#include "app/system_commands.h"

#include <fmt/core.h>

#include "app/build_info.h"
#include "files/atomic_write.h"
#include "platform/browser.h"
#include "proposal/proposal_client.h"

namespace vornex {
namespace {

constexpr std::string_view only_our_site = "можно открыть только сайт Vornex";

bool is_site_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < 9 || !url.starts_with(scheme)) return false;
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // A user part ("name@" or "site:x@") makes the browser open the host after the "@".
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority.substr(0, authority.find(':'));
    return host == site_host || (host.starts_with("www.") && host.substr(4) == site_host);
}

}  // namespace

std::expected<void, std::string> open_site_url(const std::string& url,
                                               const BrowserLauncher& launch) {
    if (!is_site_url(url)) return std::unexpected(std::string(only_our_site));
    auto status = launch(url);
    if (!status) return std::unexpected(fmt::format("не открылся браузер: {}", status.error()));
    if (*status != 0) return std::unexpected(std::string("не открылся браузер"));
    return {};
}

std::expected<void, std::string> open_external_url(const std::string& url) {
    // The browser is another program: the publication credential stays with this one.
    return open_site_url(url, [](const std::string& site_url) {
        return launch_browser(site_url, {std::string(proposal_ticket_variable)});
    });
}

std::expected<void, std::string> write_utf8(const std::string& path, const std::string& text) {
    // Whole or not at all: a write cut short must not leave half of the new page over the old one.
    return write_file_atomically(path, text);
}

}  // namespace vornex
