#include "proposal/proposal_client.h"

#include <fmt/format.h>

#include <cstdlib>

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

std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

// The service's refusal: its reason, or the fixed text when it gave none.
std::unexpected<std::string> refusal(const PublishBody& body) {
    return failure(body.reason ? std::string_view(*body.reason) : no_network_text);
}

std::expected<PublishBody, std::string> post_for_publish_body(const ProposalService& service,
                                                              const json& request_body) {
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

std::string site_base_url(std::string_view site_host) {
    const char* value = std::getenv("KALVORA_SITE_URL");
    if (value && is_valid_utf8(value)) return strip_trailing_slashes(value);
    return strip_trailing_slashes(fmt::format("https://{}", site_host));
}

std::expected<std::string, std::string> proposal_ticket() {
    const char* value = std::getenv("KALVORA_PROPOSAL_TICKET");
    if (!value || !*value) return failure(no_ticket_text);
    return std::string(value);
}

std::expected<std::string, std::string> proposal_public_link(std::string_view site_host,
                                                             std::string_view base,
                                                             std::string_view token) {
    const std::string site = strip_trailing_slashes(base);
    const bool accepted = site == fmt::format("https://{}", site_host) ||
                          site == fmt::format("https://www.{}", site_host) ||
                          site == "http://localhost" || site == "http://127.0.0.1" ||
                          site.starts_with("http://localhost:") ||
                          site.starts_with("http://127.0.0.1:");
    if (!accepted) return failure("чужой сайт");
    if (token.empty() || token.find_first_of("/?#") != std::string_view::npos)
        return failure("неверный токен");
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
    auto answer =
        http_exchange({"GET", fmt::format("{}{}/{}", service.base, proposals_path, token), {}},
                      service.deadlines);
    if (!answer) return failure(no_network_text);
    const json value = json::parse(answer->body, nullptr, false);
    if (value.is_discarded()) return failure(no_network_text);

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
    if (answer->status == 410) return reply(false, true, nullptr, nullptr, nullptr);
    if (answer->status >= 200 && answer->status <= 299)
        return reply(true, false, member("comments", json::array()), member("decision", nullptr),
                     member("snapshot", nullptr));
    const json reason = member("reason", nullptr);
    if (reason.is_string()) return failure(reason.get<std::string>());
    return failure("ссылка не найдена");
}

}  // namespace vornex
