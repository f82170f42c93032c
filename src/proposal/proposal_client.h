// The client of the proposal web service: publish an estimate's proposal snapshot as a public
// link, poll the customer's decision and comments, withdraw the link.
//
// Everything comes in as parameters (the product's site host, the base address, the
// credential, the deadlines); the commands read the environment afresh at every call.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "proposal/http_exchange.h"

namespace vornex {

inline constexpr std::string_view no_network_text = "нет сети, ссылка не создана";
inline constexpr std::string_view no_ticket_text = "нет ключа публикации, ссылка не создана";

// KALVORA_SITE_URL when set to valid UTF-8 (even empty), else "https://" + the site host; every
// trailing "/" removed.
std::string site_base_url(std::string_view site_host);
// The environment variable that holds the publication credential.
inline constexpr std::string_view proposal_ticket_variable = "KALVORA_PROPOSAL_TICKET";
// KALVORA_PROPOSAL_TICKET; unset or empty is the no-ticket error.
std::expected<std::string, std::string> proposal_ticket();

// A base address read as scheme://host[:port][/path]: scheme http or https, a host of letters,
// digits, "." and "-", a port of digits, and no user part, query or fragment. Nothing when the
// text is not of that form; the commands then send nothing.
struct ServiceAddress {
    std::string scheme, host, port, path;  // port and path may be empty
};
std::optional<ServiceAddress> parse_service_address(std::string_view base);

// site + "/p/" + token, for the site host's own site or a loopback address only ("чужой сайт"), and
// a token of ASCII letters, digits, "-" and "_" ("неверный токен"): the tokens a poll is sent for,
// so every link given out can be polled.
std::expected<std::string, std::string> proposal_public_link(std::string_view site_host,
                                                             std::string_view base,
                                                             std::string_view token);

struct ProposalService {
    std::string site_host;  // the product's own site, whose links are given out
    std::string base;       // never ends in "/"
    ExchangeDeadlines deadlines;
};

// Replies {"token", "url"} (JSON text).
std::expected<std::string, std::string> publish_proposal(const ProposalService& service,
                                                         std::string_view ticket,
                                                         const nlohmann::json& snapshot,
                                                         const std::optional<std::string>& token);
std::expected<void, std::string> revoke_proposal(const ProposalService& service,
                                                 std::string_view ticket, const std::string& token);
// Replies {"ok", "revoked", "comments", "decision", "snapshot"} (JSON text).
std::expected<std::string, std::string> poll_proposal(const ProposalService& service,
                                                      const std::string& token);
// The most JSON values a poll answer may hold: its decision, the customer's comments and the
// snapshot of a proposal of many thousand lines (seven values a line) take far fewer.
inline constexpr std::size_t poll_answer_max_values = 1u << 18;
// The poll's reply to the service's answer.
std::expected<std::string, std::string> poll_reply(const HttpAnswer& answer);

}  // namespace vornex
