#include "app/proposal_commands.h"

#include <mutex>

#include "app/build_info.h"
#include "proposal/proposal_client.h"

namespace vornex {
namespace {

// Publish and revoke run one at a time under their own lock. They read and write nothing in
// the database; the database lock is taken only for a moment, so that they start after any
// database work already running, and never held across the exchange, so a save never waits for
// the network.
struct ExchangeTurn {
    explicit ExchangeTurn(AppState& state) : turn(state.proposal_mutex) {
        std::lock_guard database(state.db_mutex);
    }
    std::lock_guard<std::mutex> turn;
};

ProposalService service_from_environment() {
    return {std::string(site_host), site_base_url(site_host), {}};
}

}  // namespace

std::expected<JsonText, std::string> proposal_publish(AppState& state,
                                                      const nlohmann::json& snapshot,
                                                      const std::optional<std::string>& token) {
    ExchangeTurn turn(state);
    auto ticket = proposal_ticket();
    if (!ticket) return std::unexpected(ticket.error());
    auto reply = publish_proposal(service_from_environment(), *ticket, snapshot, token);
    if (!reply) return std::unexpected(reply.error());
    return JsonText{std::move(*reply)};
}

std::expected<JsonText, std::string> proposal_poll(const std::string& token) {
    auto reply = poll_proposal(service_from_environment(), token);
    if (!reply) return std::unexpected(reply.error());
    return JsonText{std::move(*reply)};
}

std::expected<void, std::string> proposal_revoke(AppState& state, const std::string& token) {
    ExchangeTurn turn(state);
    auto ticket = proposal_ticket();
    if (!ticket) return std::unexpected(ticket.error());
    return revoke_proposal(service_from_environment(), *ticket, token);
}

}  // namespace vornex
