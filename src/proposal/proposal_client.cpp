#include "proposal/proposal_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "model/json_reader.h"
#include "model/unicode_text.h"
#include "proposal/publish_body.h"

namespace vornex {
namespace {

using json = nlohmann::json;

constexpr std::string_view proposals_path = "/api/proposals";

std::string strip_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

// Compact, with the keys of every object in byte order (nlohmann's objects are sorted maps).
std::string compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr std::string_view foreign_site_text = "чужой сайт";
constexpr std::string_view bad_token_text = "неверный токен";

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_poll_token(std::string_view token) {
    if (token.empty()) return false;
    for (char c : token)
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool all_of(std::string_view text, bool (*allowed)(char)) {
    for (char c : text)
        if (!allowed(c)) return false;
    return true;
}

bool is_host_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The characters of a URL path (RFC 3986), less "@", so that no reader takes a part of it for
// a user name.
bool is_path_char(char c) {
    return is_ascii_alnum(c) ||
           std::string_view("-._~!$&'()*+,;=:%/").find(c) != std::string_view::npos;
}

std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

// The service's refusal: its reason, or the fixed text when it gave none.
std::unexpected<std::string> refusal(const PublishBody& body) {
    return failure(body.reason ? std::string_view(*body.reason) : no_network_text);
}

std::expected<PublishBody, std::string> post_for_publish_body(const ProposalService& service,
                                                              const json& request_body) {
    // An address that is no plain service address is never sent anything, the credential least.
    if (!parse_service_address(service.base)) return failure(no_network_text);
    auto answer =
        http_exchange({"POST", service.base + std::string(proposals_path), compact(request_body)},
                      service.deadlines);
    // Any status counts: only the body is read.
    if (!answer) return failure(no_network_text);
    auto body = read_publish_body(answer->body);
    if (!body) return failure(no_network_text);
    return *body;
}

}  // namespace

std::optional<ServiceAddress> parse_service_address(std::string_view base) {
    ServiceAddress address;
    std::string_view rest;
    for (std::string_view scheme : {"http", "https"}) {
        if (base.starts_with(scheme) && base.substr(scheme.size()).starts_with("://")) {
            address.scheme = std::string(scheme);
            rest = base.substr(scheme.size() + 3);
        }
    }
    if (address.scheme.empty()) return std::nullopt;
    const std::size_t path_start = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, path_start);
    address.path = std::string(rest.substr(path_start));
    const std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        address.port = std::string(authority.substr(colon + 1));
        if (address.port.empty() || address.port.size() > 5 || !all_of(address.port, is_digit))
            return std::nullopt;
    }
    if (host.empty() || !all_of(host, is_host_char) || !all_of(address.path, is_path_char))
        return std::nullopt;
    address.host = std::string(host);
    return address;
}

std::string site_base_url(std::string_view site_host) {
    const char* value = std::getenv("KALVORA_SITE_URL");
    if (value && is_valid_utf8(value)) return strip_trailing_slashes(value);
    return strip_trailing_slashes(fmt::format("https://{}", site_host));
}

std::expected<std::string, std::string> proposal_ticket() {
    const char* value = std::getenv(std::string(proposal_ticket_variable).c_str());
    if (!value || !*value) return failure(no_ticket_text);
    return std::string(value);
}

std::expected<std::string, std::string> proposal_public_link(std::string_view site_host,
                                                             std::string_view base,
                                                             std::string_view token) {
    const std::string site = strip_trailing_slashes(base);
    // Read as scheme, host, port and path first: a text such as "http://127.0.0.1:1@elsewhere"
    // begins like a loopback address but names another host.
    const std::optional<ServiceAddress> address = parse_service_address(site);
    const bool own_site =
        address && address->scheme == "https" && address->port.empty() && address->path.empty() &&
        (address->host == site_host || address->host == fmt::format("www.{}", site_host));
    // A loopback address: alone, or with a port and then perhaps a path.
    const bool loopback = address && address->scheme == "http" &&
                          (address->host == "localhost" || address->host == "127.0.0.1") &&
                          (!address->port.empty() || address->path.empty());
    if (!own_site && !loopback) return failure(foreign_site_text);
    // The token a poll will send: a link given out for any other could never be polled.
    if (!is_poll_token(token)) return failure(bad_token_text);
    return fmt::format("{}/p/{}", site, token);
}

std::expected<std::string, std::string> publish_proposal(const ProposalService& service,
                                                         std::string_view ticket,
                                                         const json& snapshot,
                                                         const std::optional<std::string>& token) {
    json request = json::object();
    request["snapshot"] = snapshot;
    request["ticket"] = std::string(ticket);
    request["token"] = token ? json(*token) : json(nullptr);
    auto body = post_for_publish_body(service, request);
    if (!body) return std::unexpected(body.error());
    if (!body->ok) return refusal(*body);
    if (!body->token) return failure(no_network_text);
    auto link = proposal_public_link(service.site_host, service.base, *body->token);
    if (!link) return std::unexpected(link.error());
    return fmt::format("{{\"token\":{},\"url\":{}}}", compact(*body->token), compact(*link));
}

std::expected<void, std::string> revoke_proposal(const ProposalService& service,
                                                 std::string_view ticket,
                                                 const std::string& token) {
    json request = json::object();
    request["revoke"] = true;
    request["ticket"] = std::string(ticket);
    request["token"] = token;
    auto body = post_for_publish_body(service, request);
    if (!body) return std::unexpected(body.error());
    if (!body->ok) return refusal(*body);
    return {};
}

std::expected<std::string, std::string> poll_proposal(const ProposalService& service,
                                                      const std::string& token) {
    if (!parse_service_address(service.base)) return failure(no_network_text);
    // The token becomes part of the request path, so it may not change the path.
    if (!is_poll_token(token)) return failure(bad_token_text);
    auto answer =
        http_exchange({"GET", fmt::format("{}{}/{}", service.base, proposals_path, token), {}},
                      service.deadlines);
    if (!answer) return failure(no_network_text);
    return poll_reply(*answer);
}

std::expected<std::string, std::string> poll_reply(const HttpAnswer& answer) {
    // Nested past the limit, or holding more values than an answer's decision, comments and
    // snapshot take, counts as no JSON: the values are copied and written out again.
    const std::optional<json> parsed =
        parse_json_limited(answer.body, json_depth_limit, poll_answer_max_values);
    if (!parsed) return failure(no_network_text);
    const json& value = *parsed;

    auto member = [&](const char* key, const json& fallback) {
        if (!value.is_object()) return fallback;
        auto it = value.find(key);
        return it == value.end() ? fallback : *it;
    };
    auto reply = [&](bool ok, bool revoked, const json& comments, const json& decision,
                     const json& snapshot) {
        return fmt::format(
            "{{\"ok\":{},\"revoked\":{},\"comments\":{},\"decision\":{},\"snapshot\":{}}}", ok,
            revoked, compact(comments), compact(decision), compact(snapshot));
    };
    if (answer.status == 410) return reply(false, true, nullptr, nullptr, nullptr);
    if (answer.status >= 200 && answer.status <= 299)
        return reply(true, false, member("comments", json::array()), member("decision", nullptr),
                     member("snapshot", nullptr));
    const json reason = member("reason", nullptr);
    if (reason.is_string()) return failure(reason.get<std::string>());
    return failure("ссылка не найдена");
}

}  // namespace vornex
