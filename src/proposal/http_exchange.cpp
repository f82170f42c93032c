/*
 * Runs one libcurl transfer whose three callbacks share a Transfer on the stack. on_header follows
 * the status lines and starts the body clock when the final headers end. on_body collects the body
 * under the size cap, and on_progress aborts once the deadline for the current phase has passed.
 * http_exchange sets the options and performs the transfer. It maps a failure to not_sent or
 * no_body by whether the headers had finished; a success gives the last status and the body.
 */
#include "proposal/http_exchange.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace vornex {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run once before any handle is made; call_once keeps concurrent first calls
// from running it twice.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer share.
struct Transfer {
    // Set before the transfer starts; body_due is set only when the final headers have ended.
    Clock::time_point headers_due;
    Clock::time_point body_due;
    bool headers_done = false;
    long line_status = 0;  // status of the last status line seen (1xx answers come first)
    std::string body;
    // Points at the caller's deadlines, which outlive the transfer.
    const ExchangeDeadlines* deadlines = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Example: HTTP/1.1 100 Continue sets 100, so its blank line does not finish the headers; a
    // later HTTP/1.1 200 OK sets 200, and the blank line after it finishes them.
    if (line.starts_with("HTTP/")) {
        auto blank = line.find(' ');
        t.line_status = blank == std::string_view::npos ? 0 : std::atol(line.data() + blank + 1);
    } else if ((line == "\r\n" || line == "\n") && t.line_status >= 200 && !t.headers_done) {
        t.headers_done = true;
        t.body_due = Clock::now() + t.deadlines->body;
    }
    return size * count;
}

// Returning less than was given ends the transfer with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = static_cast<Transfer*>(user)->body;
    // Written as a subtraction from the cap, which never underflows since the body never exceeds
    // it; a chunk that would pass the cap stops the transfer, which then ends as no_body.
    if (size * count > max_answer_body - body.size()) return 0;
    body.append(data, size * count);
    return size * count;
}

// The deadlines are totals, checked here rather than by curl's idle timeouts, so a server that
// trickles bytes cannot hold the exchange open.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // A nonzero return makes curl abort; until the headers are finished only the headers deadline
    // counts, then only the body one.
    if (!t.headers_done) return now >= t.headers_due ? 1 : 0;
    return now >= t.body_due ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::expected<HttpAnswer, ExchangeFailure> http_exchange(const HttpRequest& request,
                                                         const ExchangeDeadlines& deadlines) {
    global_init_once();
    // The handle is freed on every return path, including early failures.
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(ExchangeFailure::no_client);
    CURL* c = curl.get();

    Transfer t;
    t.deadlines = &deadlines;
    t.headers_due = Clock::now() + deadlines.headers;

    curl_slist* header_lines = nullptr;
    auto add_header = [&](const char* line) {
        // A failed append keeps the list built so far.
        if (curl_slist* next = curl_slist_append(header_lines, line)) header_lines = next;
    };
    const bool post = std::string_view(request.method) == "POST";
    if (post) {
        add_header("Content-Type: application/json");
        add_header("Expect:");  // no 100-continue wait for a larger snapshot
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy this data; request outlives curl_easy_perform because it is the
        // caller's.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.json_body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.json_body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    add_header("Accept: application/json");
    // Owned from here on and freed after the transfer, since curl uses the list during perform.
    std::unique_ptr<curl_slist, ListDeleter> headers(header_lines);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect answer is returned as it is, with its own status and body.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which could disturb other threads of the
    // program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // With the defaults the backstop below is 20000 + 20000 + 1000 = 41000 ms, past both
    // deadlines.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(deadlines.headers.count()));
    // Only a backstop: the progress callback ends the transfer at its deadlines.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>((deadlines.headers + deadlines.body).count() + 1000));
    // A length announced past the cap is refused before any of the body is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_answer_body));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(c);
    // Finished headers mean the failure came during the body: too long, too late or broken off.
    if (code != CURLE_OK)
        return std::unexpected(t.headers_done ? ExchangeFailure::no_body
                                              : ExchangeFailure::not_sent);
    HttpAnswer answer;
    // The status of the last response, so a 100 before a 200 gives 200.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(t.body);
    return answer;
}

}  // namespace vornex
