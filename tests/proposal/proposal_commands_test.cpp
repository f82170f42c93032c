/*
 * Drives the proposal commands (publish, poll, revoke) through the command dispatcher against a
 * loopback HTTP server that records every request and answers with canned status and body. The
 * Commands fixture points the site-address and credential environment variables at that server for
 * its own lifetime, and call() runs a synchronous dispatch. The tests check the recorded request
 * paths and bodies and the JSON replies. They also check refusal when no credential is set, that
 * the credential reaches only the outgoing request body, and that asynchronous dispatch delivers
 * replies through the host's posted tasks, leaves the database mutex free and sends publications
 * one at a time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "proposal/loopback_server.h"
#include "proposal/proposal_client.h"
#include "support/command_harness.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using json = nlohmann::json;

// CredentialAppearsInNoOutput searches every output for this exact text, so it has to be a value
// that could not turn up in a reply by chance.
constexpr const char* ticket = "tkt-5f1e-credential";

// Members are built in declaration order, so server exists before site reads server.base(), and
// both variables are set before CommandHarness is built. Destruction runs in reverse, so the
// harness is gone before the variables are restored.
struct Commands {
    LoopbackServer server;
    // The doubled trailing slash is the input behind the path check in the first test, which
    // expects "/api/proposals" with a single slash.
    ScopedEnv site{"KALVORA_SITE_URL", server.base() + "//"};
    ScopedEnv credential{"KALVORA_PROPOSAL_TICKET", std::string(ticket)};
    CommandHarness harness;
    // These alias harness's own members, so they are valid exactly as long as this Commands
    // object.
    TestHost& host = harness.host;
    std::shared_ptr<AppState> state = harness.state;

    // An empty optional from dispatch_command means the name is unknown. The EXPECT records that,
    // and the placeholder {false, "null"} lets the caller's own assertions fail instead of
    // throwing from value().
    CommandReply call(std::string_view name, json args) {
        auto reply = dispatch_command(name, args, host);
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(CommandReply{false, "null"});
    }
};

// Runs the full lifecycle on one token: the publish reply builds its url from the server base plus
// "/p/" plus the returned token, e.g. "tk1" gives base + "/p/tk1".
TEST(ProposalCommands, PublishPollRevokeThroughTheDispatcher) {
    Commands c;
    c.server.answer(200, R"({"ok":true,"token":"tk1"})");
    auto published = c.call("proposal_publish", {{"snapshot", {{"title", "T"}}}});
    ASSERT_TRUE(published.ok) << published.json;
    EXPECT_EQ(published.json, json({{"token", "tk1"}, {"url", c.server.base() + "/p/tk1"}}).dump());
    // The trailing slashes of the address are gone before the path is added.
    EXPECT_EQ(c.server.requests().back().path, "/api/proposals");

    // The service answers only a decision, so the expected reply shows every other field filled
    // with a default: ok true, revoked false, an empty comments array and a null snapshot.
    c.server.answer(200, R"({"decision":{"status":"approved"}})");
    auto polled = c.call("proposal_poll", {{"token", "tk1"}});
    EXPECT_EQ(
        polled.json,
        R"({"ok":true,"revoked":false,"comments":[],"decision":{"status":"approved"},"snapshot":null})");
    EXPECT_EQ(c.server.requests().back().path, "/api/proposals/tk1");

    // A successful revoke answers ok with the JSON literal null and no other data.
    c.server.answer(200, R"({"ok":true})");
    auto revoked = c.call("proposal_revoke", {{"token", "tk1"}});
    EXPECT_TRUE(revoked.ok);
    EXPECT_EQ(revoked.json, "null");
}

// The site here is a second loopback host with no trailing slash, so the refusal must come from
// checking the site itself, not from how the path is joined.
TEST(ProposalCommands, PublishToAnotherSiteIsRefusedAfterTheService) {
    // Another loopback address: reachable, but not a site whose links we give out.
    LoopbackServer other("127.0.0.2");
    ScopedEnv site{"KALVORA_SITE_URL", other.base()};
    ScopedEnv credential{"KALVORA_PROPOSAL_TICKET", std::string(ticket)};
    CommandHarness harness;
    TestHost& host = harness.host;
    other.answer(200, R"({"ok":true,"token":"tk1"})");
    auto reply =
        dispatch_command("proposal_publish", json{{"snapshot", nullptr}, {"token", "old"}}, host);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, json("чужой сайт").dump());
    // Exactly one request was made, so the site is refused after the exchange with the service,
    // not before it.
    ASSERT_EQ(other.requests().size(), 1u);
    // The body's keys come out in sorted order (snapshot, ticket, token) because nlohmann::json's
    // default object type is ordered by key.
    EXPECT_EQ(other.requests()[0].body,
              R"({"snapshot":null,"ticket":"tkt-5f1e-credential","token":"old"})");
}

// A queued server answer is left ready, so an empty request log shows the commands stopped before
// any network call.
TEST(ProposalCommands, WithoutTicketNothingIsSent) {
    Commands c;
    // Declared after c, this override is undone before the fixture's own credential variable is
    // restored.
    ScopedEnv none{"KALVORA_PROPOSAL_TICKET", std::nullopt};
    c.server.answer(200, R"({"ok":true,"token":"tk1"})");
    for (auto [name, args] : {std::pair{"proposal_publish", json{{"snapshot", json::object()}}},
                              std::pair{"proposal_revoke", json{{"token", "tk1"}}}}) {
        auto reply = c.call(name, args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.json, json(no_ticket_text).dump());
    }
    EXPECT_TRUE(c.server.requests().empty());
}

// The credential reaches the service's request body and nothing else: not the replies, not
// standard output or error, whatever the outcome.
TEST(ProposalCommands, CredentialAppearsInNoOutput) {
    // Both standard streams are captured before any exchange, so logging on any path ends up in
    // out or err.
    Commands c;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Four service bodies, each answered with status 500, each drive publish, revoke and poll: a
    // success-shaped body, a failure, non-JSON text and a token with a slash in it. That gives 12
    // replies.
    std::vector<CommandReply> replies;
    for (const char* body : {R"({"ok":true,"token":"a"})", R"({"ok":false})", "garbage",
                             R"({"ok":true,"token":"a/b"})"}) {
        c.server.answer(500, body);
        replies.push_back(c.call("proposal_publish", {{"snapshot", {{"t", 1}}}}));
        replies.push_back(c.call("proposal_revoke", {{"token", "a"}}));
        replies.push_back(c.call("proposal_poll", {{"token", "a"}}));
    }
    {
        // A loopback port where a connection is expected to fail, to cover a transport error as
        // well. This adds a 13th reply.
        ScopedEnv nowhere{"KALVORA_SITE_URL", "http://127.0.0.1:1"};
        replies.push_back(c.call("proposal_publish", {{"snapshot", nullptr}}));
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(ticket), std::string::npos);
    EXPECT_EQ(err.find(ticket), std::string::npos);
    for (const auto& reply : replies)
        EXPECT_EQ(reply.json.find(ticket), std::string::npos) << reply.json;
    // This is the positive control: the credential was really sent, so the absence checks above
    // cannot pass just because nothing was sent.
    ASSERT_FALSE(c.server.requests().empty());
    EXPECT_NE(c.server.requests().front().body.find(ticket), std::string::npos);
}

// Dispatched from the window, an exchange runs off the main thread: the reply comes through the
// main loop, the database stays free meanwhile, and publications still go one at a time.
TEST(ProposalCommands, AsyncExchangeLeavesTheDatabaseFree) {
    Commands c;
    // never_answer makes the server hold each request open until release(), so the first
    // publication stays in flight while the test inspects the state.
    c.server.answer(200, R"({"ok":true,"token":"tk"})", LoopbackServer::Mode::never_answer);
    std::vector<CommandReply> replies;
    auto sink = [&](CommandReply reply) { replies.push_back(std::move(reply)); };
    ASSERT_TRUE(dispatch_command_async("proposal_publish", json{{"snapshot", 1}}, c.host, sink));
    ASSERT_TRUE(dispatch_command_async("proposal_publish", json{{"snapshot", 2}}, c.host, sink));

    // This waits up to 200 × 10 ms, about 2 s, for the first request to arrive.
    for (int i = 0; i < 200 && c.server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(c.server.requests().size(), 1u);
    // No reply can appear yet, because replies are delivered only when the test runs the host's
    // posted tasks.
    EXPECT_TRUE(replies.empty());
    {
        // try_to_lock succeeds only if no other thread holds db_mutex, which shows that the
        // in-flight exchange does not hold it.
        std::unique_lock database(c.state->db_mutex, std::try_to_lock);
        EXPECT_TRUE(database.owns_lock()) << "a save would wait for the network";
    }
    // The extra 200 ms gives a second publication time to start, if it were not queued behind the
    // first.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.server.requests().size(), 1u) << "the second publication did not wait its turn";

    c.server.release();
    // run_posted returns false on timeout, so the loop ends either with two replies or after a 10
    // s wait that makes the next assertion fail.
    while (replies.size() < 2 && c.host.run_posted(10s)) {
    }
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies) EXPECT_TRUE(reply.ok) << reply.json;
    // most_at_once is the server's peak number of open requests. A value of 1 means the two
    // publications never overlapped.
    EXPECT_EQ(c.server.most_at_once(), 1);

    // An argument error comes back the same way.
    replies.clear();
    // A missing required key is still reported through a posted task, not as a false return.
    ASSERT_TRUE(dispatch_command_async("proposal_poll", json::object(), c.host, sink));
    ASSERT_TRUE(c.host.run_posted(10s));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].json, json("invalid args `token` for command `proposal_poll`: command "
                                    "proposal_poll missing required key token")
                                   .dump());
    // Only an unknown name returns false synchronously. Nothing is posted for it.
    EXPECT_FALSE(dispatch_command_async("no_such_command", json::object(), c.host, sink));
}

}  // namespace
}  // namespace vornex
