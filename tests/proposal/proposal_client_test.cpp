/*
 * Tests the proposal service client against a LoopbackServer. It covers publishing, revoking and
 * polling, how each answer shape maps to a reply or an error text, and the request bodies. It also
 * checks total deadlines, address and token checks, limits on answer depth, value count and size,
 * the public link, and settings read from the environment. Each exchange takes a ProposalService
 * made of our host, a base address and two deadlines. Failures to reach or read the service end as
 * no_network_text.
 */
#include "proposal/proposal_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "proposal/loopback_server.h"
#include "proposal/publish_body.h"
#include "support/peak_memory.h"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using json = nlohmann::json;

constexpr std::string_view no_network = no_network_text;

constexpr std::string_view our_host = "vornex.example";

// Builds a service aimed at the loopback server, with both deadlines at two seconds.
ProposalService service_at(const LoopbackServer& server) {
    return {std::string(our_host), server.base(), {2s, 2s}};
}

// The expected public link is the base address, then /p/ and the token.
std::string link_of(const LoopbackServer& server, std::string_view token) {
    return server.base() + "/p/" + std::string(token);
}

// Every answer shape of a publication: what the command replies, or the error it shows.
TEST(ProposalPublish, AnswerShapes) {
    LoopbackServer server;
    struct Case {
        int status;
        const char* body;
        const char* token_or_error;  // a token means success with that token
        bool ok;
    };
    // The status code is ignored, an array answer needs all three elements, and a duplicate key at
    // any depth makes the answer unreadable. A reason is shown when ok is false or absent; without
    // a reason the failure is no_network. Tokens with a slash, space, percent sign, NUL or a
    // non-ASCII letter are refused.
    const Case cases[] = {
        {200, R"({"ok":true,"token":"abc"})", "abc", true},
        // the status is not looked at
        {500, R"({"ok":true,"token":"abc"})", "abc", true},
        {200, R"([true,"t3",null])", "t3", true},
        {200, R"({"ok":true,"token":"k","extra":{"a":1,"a":2}})", nullptr, false},
        {200, R"({"ok":true,"token":"k","extra":[1,{"x":null}]})", "k", true},
        {200, R"({"ok":false,"reason":"квота исчерпана"})", "квота исчерпана", false},
        {200, R"({"reason":"нет ok"})", "нет ok", false},
        {200, R"({"ok":false})", nullptr, false},
        {200, R"({"ok":false,"reason":null})", nullptr, false},
        {200, R"({"ok":true})", nullptr, false},
        {200, R"({"ok":true,"token":null})", nullptr, false},
        {200, R"({"ok":true,"token":""})", "неверный токен", false},
        {200, R"({"ok":true,"token":"a/b"})", "неверный токен", false},
        {200, R"({"ok":true,"token":"a?b"})", "неверный токен", false},
        {200, R"({"ok":true,"token":"a#b"})", "неверный токен", false},
        // a token that a poll would refuse to send is refused here already
        {200, R"({"ok":true,"token":"a b"})", "неверный токен", false},
        {200, R"({"ok":true,"token":"%2e%2e"})", "неверный токен", false},
        {200, R"({"ok":true,"token":"ё"})", "неверный токен", false},
        {200, R"({"ok":true,"token":"a\u0000"})", "неверный токен", false},
        {200, R"({"ok":true,"token":"Ab-9_z"})", "Ab-9_z", true},
        // unreadable answers
        {200, R"({"ok":true,"ok":true,"token":"a"})", nullptr, false},
        {200, R"({"ok":"true","token":"a"})", nullptr, false},
        {200, R"({"ok":true,"token":5})", nullptr, false},
        {200, R"([true,"a"])", nullptr, false},
        {200, R"("ok")", nullptr, false},
        {200, "", nullptr, false},
        {200, R"({"ok":true,"token":"a"} {})", nullptr, false},
        {200, "<html>bad gateway</html>", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.answer(c.status, c.body);
        auto reply = publish_proposal(service_at(server), "T", json::object(), std::nullopt);
        if (c.ok) {
            ASSERT_TRUE(reply.has_value()) << reply.error();
            // On success the reply is compact JSON holding the token and its public link.
            EXPECT_EQ(*reply, json({{"token", c.token_or_error},
                                    {"url", link_of(server, c.token_or_error)}})
                                  .dump());
        } else {
            ASSERT_FALSE(reply.has_value()) << *reply;
            // A null expectation stands for the no-network text.
            EXPECT_EQ(reply.error(), c.token_or_error ? c.token_or_error : no_network);
        }
    }
}

// The request: POST to /api/proposals, compact JSON, keys in byte order at every depth.
TEST(ProposalPublish, SendsCompactBodyWithSortedKeys) {
    LoopbackServer server;
    server.answer(200, R"({"ok":true,"token":"t"})");
    const json snapshot = json::parse(
        R"({"title":"КП","object_name":"Дом","lines":[{"unit":"м","id":1,"name":"a"}],"total":1.5})");
    ASSERT_TRUE(publish_proposal(service_at(server), "secret", snapshot, std::nullopt));
    // The second call republishes under an existing token, which is sent in place of null.
    ASSERT_TRUE(publish_proposal(service_at(server), "secret", snapshot, std::string("t0")));

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/proposals");
    EXPECT_EQ(seen[0].content_type, "application/json");
    // Keys are sorted at every depth, the ticket travels in the body, and a first publication
    // sends token null.
    EXPECT_EQ(seen[0].body,
              R"({"snapshot":{"lines":[{"id":1,"name":"a","unit":"м"}],"object_name":"Дом",)"
              R"("title":"КП","total":1.5},"ticket":"secret","token":null})");
    EXPECT_TRUE(seen[1].body.ends_with(R"(,"ticket":"secret","token":"t0"})")) << seen[1].body;
}

TEST(ProposalRevoke, BodyAndAnswers) {
    LoopbackServer server;
    // Revocation ignores the status and the extra fields, so ok true alone is success.
    server.answer(404, R"({"ok":true,"token":null,"reason":"ignored"})");
    EXPECT_TRUE(revoke_proposal(service_at(server), "T", "tok").has_value());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/proposals");
    EXPECT_EQ(seen[0].body, R"({"revoke":true,"ticket":"T","token":"tok"})");

    // As with publishing, a given reason is shown. A missing reason, a duplicate ok or an empty
    // body gives no_network.
    const std::pair<const char*, std::string_view> refusals[] = {
        {R"({"ok":false,"reason":"уже отозвана"})", "уже отозвана"},
        {R"({"reason":"без ok"})", "без ok"},
        {R"({"ok":false})", no_network},
        {R"({"ok":true,"ok":false})", no_network},
        {"", no_network},
    };
    for (const auto& [body, text] : refusals) {
        SCOPED_TRACE(body);
        server.answer(200, body);
        auto reply = revoke_proposal(service_at(server), "T", "tok");
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), text);
    }
}

TEST(ProposalPoll, AnswerShapes) {
    LoopbackServer server;
    struct Case {
        int status;
        const char* body;
        const char* reply;  // null: fails with `error`
        std::string_view error;
    };
    // A 410 with any JSON body means revoked. A 2xx with any JSON body succeeds and takes only
    // comments, decision and snapshot, ignoring any ok or revoked the server sends. Absent
    // comments become [] while null stays null. Other statuses show a string reason or else a
    // not-found text. The bodies here that are not JSON give no_network.
    const Case cases[] = {
        {410,
         "{}",
         R"({"ok":false,"revoked":true,"comments":null,"decision":null,"snapshot":null})",
         {}},
        {410, "gone", nullptr, no_network},
        {200,
         "{}",
         R"({"ok":true,"revoked":false,"comments":[],"decision":null,"snapshot":null})",
         {}},
        {201,
         "[1,2]",
         R"({"ok":true,"revoked":false,"comments":[],"decision":null,"snapshot":null})",
         {}},
        {200,
         R"({"comments":null,"ok":false,"revoked":true})",
         R"({"ok":true,"revoked":false,"comments":null,"decision":null,"snapshot":null})",
         {}},
        {200,
         R"({"snapshot":{"title":"T","object_name":"O"},"decision":{"status":"approved","name":"Иван"},)"
         R"("comments":[{"name":"","body":"да"}]})",
         R"({"ok":true,"revoked":false,"comments":[{"body":"да","name":""}],)"
         R"("decision":{"name":"Иван","status":"approved"},"snapshot":{"object_name":"O","title":"T"}})",
         {}},
        {200, "", nullptr, no_network},
        {200, "{} trailing", nullptr, no_network},
        {404, R"({"reason":"нет такой ссылки"})", nullptr, "нет такой ссылки"},
        {404, R"({"reason":5})", nullptr, "ссылка не найдена"},
        {500, "[]", nullptr, "ссылка не найдена"},
        {302, R"({"reason":"moved"})", nullptr, "moved"},
        {500, "oops", nullptr, no_network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.answer(c.status, c.body);
        auto reply = poll_proposal(service_at(server), "tok");
        if (c.reply) {
            ASSERT_TRUE(reply.has_value()) << reply.error();
            EXPECT_EQ(*reply, c.reply);
        } else {
            ASSERT_FALSE(reply.has_value()) << *reply;
            EXPECT_EQ(reply.error(), c.error);
        }
    }
    auto seen = server.requests();
    // A poll is a GET with the token as the last path segment.
    EXPECT_EQ(seen.front().method, "GET");
    EXPECT_EQ(seen.front().path, "/api/proposals/tok");
}

// The deadlines are totals: a server that never answers, and one that keeps the body coming a
// byte a second (never idle long enough for an idle timeout), both end within their bounds.
TEST(ProposalExchange, DeadlinesAreTotals) {
    LoopbackServer server;
    // Below, the silent publication must give up after at least 600 ms and before 3 s, and the
    // trickled poll after at least 1500 ms.
    const ProposalService quick{std::string(our_host), server.base(), {600ms, 1500ms}};

    server.answer(200, R"({"ok":true,"token":"late"})", LoopbackServer::Mode::never_answer);
    auto started = std::chrono::steady_clock::now();
    auto silent = publish_proposal(quick, "T", json::object(), std::nullopt);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error(), no_network);
    EXPECT_GE(waited, 600ms);
    EXPECT_LT(waited, 3s);
    // Lets the held request finish as set instead of waiting out its 30-second hold.
    server.release();

    // This body arrives one byte a second, far past 1500 ms, yet the connection is never idle for
    // more than a second.
    server.answer(200, R"({"comments":[],"decision":null,"snapshot":null})",
                  LoopbackServer::Mode::byte_a_second);
    started = std::chrono::steady_clock::now();
    auto trickled = poll_proposal(quick, "tok");
    waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(trickled.has_value());
    EXPECT_EQ(trickled.error(), no_network);
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 4s);

    // A short body trickled within the deadline is read whole.
    server.answer(200, R"([])", LoopbackServer::Mode::byte_a_second);
    // The two bytes of "[]" take about a second, well within the four-second deadline.
    EXPECT_TRUE(poll_proposal({std::string(our_host), server.base(), {2s, 4s}}, "tok").has_value());
}

TEST(ProposalExchange, UnreachableAddressesFailAsNoNetwork) {
    int closed_port;
    {
        LoopbackServer gone;
        // The server is gone after this block, so its port is expected to refuse connections.
        closed_port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    for (const std::string& base :
         {"http://127.0.0.1:" + std::to_string(closed_port), std::string(),
          std::string("not a url"), std::string("ftp://127.0.0.1")}) {
        SCOPED_TRACE(base);
        const ProposalService service{std::string(our_host), base, {1s, 1s}};
        EXPECT_EQ(poll_proposal(service, "t").error(), no_network);
        EXPECT_EQ(publish_proposal(service, "T", nullptr, std::nullopt).error(), no_network);
        EXPECT_EQ(revoke_proposal(service, "T", "t").error(), no_network);
    }
}

// An address that is not plain scheme://host[:port][/path] is sent nothing, the credential least:
// with a user part the request would go to the host after the "@".
TEST(ProposalExchange, AddressesWithUserPartQueryOrFragmentAreNotUsed) {
    LoopbackServer other("127.0.0.2");
    other.answer(200, R"({"ok":true,"token":"abc"})");
    const std::string port = other.base().substr(other.base().rfind(':') + 1);
    // A user part with the real host after "@", a query, a fragment, a space in the path and a
    // backslash before "@" are each refused before any request is sent.
    for (const std::string& base :
         {"http://127.0.0.1:1@127.0.0.2:" + port, "http://x:y@127.0.0.2:" + port,
          other.base() + "?q=1", other.base() + "#f", other.base() + "/a b",
          "http://127.0.0.2:" + port + "\\@x"}) {
        SCOPED_TRACE(base);
        const ProposalService service{std::string(our_host), base, {1s, 1s}};
        EXPECT_EQ(publish_proposal(service, "secret", json::object(), std::nullopt).error(),
                  no_network);
        EXPECT_EQ(revoke_proposal(service, "secret", "t").error(), no_network);
        EXPECT_EQ(poll_proposal(service, "t").error(), no_network);
    }
    EXPECT_TRUE(other.requests().empty());

    // The plain address itself is used.
    EXPECT_TRUE(poll_proposal({std::string(our_host), other.base() + "/", {1s, 1s}}, "t"));
    EXPECT_EQ(other.requests().size(), 1u);
}

// The poll's token becomes part of the request path; one that could change the path is refused
// before anything is sent.
TEST(ProposalPoll, TokensThatCouldChangeThePathAreRefused) {
    LoopbackServer server;
    // Traversal, path separators, the empty token, a space, percent escapes and non-ASCII letters
    // are all refused.
    for (const char* token : {"../../admin?x=1", "a/b", "a?b", "a#b", "", "a b", "%2e%2e", "ё"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(poll_proposal(service_at(server), token).error(), "неверный токен");
    }
    EXPECT_TRUE(server.requests().empty());
    ASSERT_TRUE(poll_proposal(service_at(server), "Ab-9_z"));
    EXPECT_EQ(server.requests().at(0).path, "/api/proposals/Ab-9_z");
}

// Nested deeper than any answer needs, an answer is unreadable rather than a crash (50,000 arrays
// exhausted the stack when copied); within the limit it is copied as it came.
TEST(ProposalExchange, DeeplyNestedAnswersAreUnreadable) {
    LoopbackServer server;
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // 50,000 nested arrays give no_network, both in a poll and in a publication's extra field.
    server.answer(200, R"({"comments":)" + nested(50000) + "}");
    EXPECT_EQ(poll_proposal(service_at(server), "tok").error(), no_network);
    server.answer(200, R"({"ok":true,"token":"a","extra":)" + nested(50000) + "}");
    EXPECT_EQ(publish_proposal(service_at(server), "T", json::object(), std::nullopt).error(),
              no_network);
    // Depth is limited in error answers too, so 129 arrays inside the object are refused.
    server.answer(404, R"({"reason":"нет","x":)" + nested(129) + "}");
    EXPECT_EQ(poll_proposal(service_at(server), "tok").error(), no_network);

    // 127 arrays inside the object are within the limit and come back unchanged.
    server.answer(200, R"({"comments":)" + nested(127) + "}");
    auto reply = poll_proposal(service_at(server), "tok");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(json::parse(*reply)["comments"].dump(), nested(127));
}

// An answer holds a handful of fields: a poll answer of more values than its comments and
// snapshot take, or a publication answer of more than its three fields and some room, is
// unreadable before it is parsed into memory (5.6 million "{}" under the size cap took 0.6 to 1
// GB). Read in a child whose peak memory is measured.
TEST(ProposalExchange, AnswersOfTooManyValuesAreUnreadable) {
    // Builds a JSON array of count zeros.
    auto zeros = [](std::size_t count) {
        std::string out = "[";
        for (std::size_t k = 0; k < count; ++k) out += k == 0 ? "0" : ",0";
        return out + "]";
    };
    // Root object, array, then the elements: the count at the limit, and one more.
    auto poll_with = [&](std::size_t elements) {
        return poll_reply({200, R"({"comments":)" + zeros(elements) + "}"});
    };
    // The root object, the array and each element count as values, so limit−2 elements fit and
    // limit−1 go over.
    EXPECT_TRUE(poll_with(poll_answer_max_values - 2));
    const auto over = poll_with(poll_answer_max_values - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), no_network);
    auto publish_with = [&](std::size_t elements) {
        return read_publish_body(R"({"ok":true,"token":"a","extra":)" + zeros(elements) + "}");
    };
    // A publication answer also counts the root, ok, token and the extra array, so limit−4
    // elements fit and one more does not.
    EXPECT_TRUE(publish_with(publish_answer_max_values - 4));
    EXPECT_FALSE(publish_with(publish_answer_max_values - 3));

    std::string objects = R"({"comments":[{})";
    objects.reserve(max_answer_body);
    while (objects.size() + 8 < max_answer_body) objects += ",{}";
    objects += "]}";
    std::string nested_objects;
    while (nested_objects.size() + 16 < max_answer_body) nested_objects += R"({"a":)";
    const std::pair<const std::string*, bool> answers[] = {
        {&objects, true}, {&objects, false}, {&nested_objects, false}};
    for (const auto& [body, poll] : answers) {
        // Each read runs in a child process, which returns its text result and how much its memory
        // grew. Staying under 32 MiB shows the answer was refused without being held in memory.
        const ChildText run = run_in_child_text([&] {
            if (poll) {
                auto reply = poll_reply({200, *body});
                return reply ? std::string("read") : reply.error();
            }
            return read_publish_body(*body) ? std::string("read") : std::string("unreadable");
        });
        EXPECT_EQ(run.text, poll ? std::string(no_network) : "unreadable");
        EXPECT_LT(run.grown_mib, 32);
    }
}

// An answer body is read up to 16 MiB; a longer one, with its length given ahead or not, is the
// network failure, and the reading stops there.
TEST(ProposalExchange, AnswerBodiesAreCapped) {
    LoopbackServer server;
    // 16 MiB take a while on a busy machine: the deadlines are not what is tested here.
    const ProposalService service{std::string(our_host), server.base(), {20s, 20s}};
    // Two quotes and two brackets make fits exactly max_answer_body bytes, and over is one byte
    // longer.
    const std::string fits = "[\"" + std::string(max_answer_body - 4, 'x') + "\"]";
    const std::string over = "[\"" + std::string(max_answer_body - 3, 'x') + "\"]";
    // The cap holds both when the length is given ahead and when the body is sent chunked.
    for (auto mode : {LoopbackServer::Mode::answer, LoopbackServer::Mode::chunked}) {
        server.answer(200, fits, mode);
        EXPECT_TRUE(poll_proposal(service, "tok"));
        server.answer(200, over, mode);
        EXPECT_EQ(poll_proposal(service, "tok").error(), no_network);
    }
    const std::string publish_over =
        R"({"ok":true,"token":"a","pad":")" + std::string(max_answer_body, ' ') + "\"}";
    server.answer(200, publish_over, LoopbackServer::Mode::chunked);
    EXPECT_EQ(publish_proposal(service, "T", json::object(), std::nullopt).error(), no_network);
}

TEST(ProposalLink, AcceptedSitesAndTokens) {
    const std::string own = "https://vornex.example";
    // Our own site is accepted only over https, with or without www and with trailing slashes.
    // Loopback names are accepted over http with an optional port. The scheme is case-sensitive,
    // and our own site takes no port.
    const std::pair<std::string, std::string_view> cases[] = {
        {own, "ok"},
        {own + "//", "ok"},
        {"https://www.vornex.example", "ok"},
        {"http://localhost", "ok"},
        {"http://127.0.0.1", "ok"},
        {"http://localhost:8080", "ok"},
        {"http://127.0.0.1:8080/anything", "ok"},
        // Only a port may follow the colon, and nothing may name a user, a query or a fragment:
        // these begin like a loopback address or our site but are not.
        {"http://127.0.0.1:x/anything", "чужой сайт"},
        {"http://127.0.0.1:1@127.0.0.2:18081", "чужой сайт"},
        {"http://localhost:80@evil.example", "чужой сайт"},
        {"https://user@vornex.example", "чужой сайт"},
        {"http://localhost:8080?x=1", "чужой сайт"},
        {"http://localhost:8080/#f", "чужой сайт"},
        {"http://localhost/path", "чужой сайт"},
        {"https://vornex.example:443", "чужой сайт"},
        {"http://vornex.example", "чужой сайт"},
        {"https://evil.example", "чужой сайт"},
        {"https://vornex.example.evil.example", "чужой сайт"},
        {"HTTP://localhost", "чужой сайт"},
        {"http://localhostx", "чужой сайт"},
        {"", "чужой сайт"},
    };
    for (const auto& [site, outcome] : cases) {
        SCOPED_TRACE(site);
        auto link = proposal_public_link(our_host, site, "tok");
        if (outcome == "ok") {
            ASSERT_TRUE(link.has_value());
            std::string trimmed = site;
            while (trimmed.ends_with('/')) trimmed.pop_back();
            // The link is the site without trailing slashes, then /p/ and the token.
            EXPECT_EQ(*link, trimmed + "/p/tok");
        } else {
            EXPECT_EQ(link.error(), outcome);
        }
    }
    // The site is judged before the token.
    EXPECT_EQ(proposal_public_link(our_host, "https://evil.example", "").error(), "чужой сайт");
    EXPECT_EQ(proposal_public_link(our_host, "http://localhost", "").error(), "неверный токен");
}

TEST(ProposalSettings, BaseAddressAndTicketFromTheEnvironment) {
    // Unset gives https with our host. Trailing slashes are trimmed, so "///" becomes empty, and
    // an empty value stays empty. Invalid UTF-8 falls back to the default.
    const std::pair<const char*, std::string> bases[] = {
        {nullptr, "https://vornex.example"},
        {"http://localhost:1234/", "http://localhost:1234"},
        {"https://a.example//", "https://a.example"},
        {"", ""},
        {"///", ""},
        {"\xff\xfe", "https://vornex.example"},
    };
    for (const auto& [value, base] : bases) {
        SCOPED_TRACE(value ? value : "(unset)");
        if (value)
            setenv("KALVORA_SITE_URL", value, 1);
        else
            unsetenv("KALVORA_SITE_URL");
        EXPECT_EQ(site_base_url(our_host), base);
    }
    unsetenv("KALVORA_SITE_URL");

    unsetenv("KALVORA_PROPOSAL_TICKET");
    // An unset or empty ticket gives no_ticket_text.
    EXPECT_EQ(proposal_ticket().error(), no_ticket_text);
    setenv("KALVORA_PROPOSAL_TICKET", "", 1);
    EXPECT_EQ(proposal_ticket().error(), no_ticket_text);
    setenv("KALVORA_PROPOSAL_TICKET", "k-1", 1);
    EXPECT_EQ(proposal_ticket().value(), "k-1");
    // Unset at the end so that later tests do not inherit the ticket.
    unsetenv("KALVORA_PROPOSAL_TICKET");
}

}  // namespace
}  // namespace vornex
