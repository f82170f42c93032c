// One HTTP request over libcurl with the proposal service's deadlines: one total for everything
// up to the answer's status and headers, and a fresh total for its body once the headers are in.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace vornex {

struct ExchangeDeadlines {
    std::chrono::milliseconds headers{20'000};
    std::chrono::milliseconds body{20'000};
};

// No answer of the service needs more; a longer body is a failure, read no further.
inline constexpr std::size_t max_answer_body = 16 * 1024 * 1024;

struct HttpAnswer {
    long status = 0;
    std::string body;
};

enum class ExchangeFailure {
    no_client,  // the client could not be made
    not_sent,   // no answer: bad address, no network, refused, TLS, or the headers deadline
    no_body,    // the headers came but the body did not arrive whole in time, or was too long
};

struct HttpRequest {
    const char* method = "GET";  // "GET" or "POST"
    std::string url;
    std::string json_body;  // sent as application/json with POST
};

// Redirects are not followed; HTTPS peers are verified against the system's CA certificates.
std::expected<HttpAnswer, ExchangeFailure> http_exchange(const HttpRequest& request,
                                                         const ExchangeDeadlines& deadlines);

}  // namespace vornex
