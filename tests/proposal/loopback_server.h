// A proposal service stand-in on a loopback address: answers every request with the status and body
// the test sets, records what it was sent, and can hold an answer back or trickle its body.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vornex::testing {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;
};

class LoopbackServer {
  public:
    // chunked: the body at once, but in pieces without a length given ahead.
    enum class Mode { answer, never_answer, byte_a_second, chunked };

    explicit LoopbackServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        port_ = server_.bind_to_any_port(host_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop runs would be lost, so wait for it.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        release();
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }

    void answer(int status, std::string body, Mode mode = Mode::answer) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        mode_ = mode;
    }
    // Lets requests held by never_answer go on (they then answer as set).
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int most_at_once() const { return most_at_once_; }

  private:
    void serve(const httplib::Request& request, httplib::Response& response) {
        const int now = ++at_once_;
        for (int seen = most_at_once_;
             now > seen && !most_at_once_.compare_exchange_weak(seen, now);) {
        }
        std::unique_lock lock(mutex_);
        seen_.push_back(
            {request.method, request.path, request.get_header_value("Content-Type"), request.body});
        if (mode_ == Mode::never_answer)
            wake_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
        response.status = status_;
        if (mode_ == Mode::byte_a_second || mode_ == Mode::chunked) {
            const bool trickle = mode_ == Mode::byte_a_second;
            std::string body = body_;
            response.set_chunked_content_provider(
                "application/json", [body, trickle](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    if (trickle && offset > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
                    const std::size_t piece = trickle ? 1 : std::size_t(1) << 20;
                    return sink.write(body.data() + offset, std::min(body.size() - offset, piece));
                });
        } else {
            response.set_content(body_, "application/json");
        }
        --at_once_;
    }

    std::string host_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    int status_ = 200;
    std::string body_ = "{}";
    Mode mode_ = Mode::answer;
    std::vector<SeenRequest> seen_;
    std::atomic<int> at_once_{0};
    std::atomic<int> most_at_once_{0};
};

}  // namespace vornex::testing
