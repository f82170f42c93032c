// A host for tests: records emitted events and shortcut registrations, paths in a temporary
// folder of the test's choosing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "app/host.h"

namespace vornex {

class TestHost : public Host {
  public:
    explicit TestHost(std::filesystem::path data_dir = {}, std::filesystem::path resource_dir = {})
        : data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {}

    void emit(std::string_view event, const nlohmann::json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() const override {
        if (data_dir_.empty()) return std::unexpected("no application-data folder");
        return data_dir_;
    }
    std::expected<std::filesystem::path, std::string> resource_dir() const override {
        if (resource_dir_.empty()) return std::unexpected("no resource folder");
        return resource_dir_;
    }
    std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override {
        if (auto it = shortcut_errors.find(shortcut.key); it != shortcut_errors.end())
            return std::unexpected(it->second);
        shortcuts.push_back(shortcut);
        return {};
    }

    // Work posted from other threads waits here until the test runs it, as the main loop would.
    void post_to_main_loop(std::function<void()> work) override {
        {
            std::lock_guard lock(posted_mutex_);
            posted_.push_back(std::move(work));
        }
        posted_ready_.notify_all();
    }
    // Runs the posted work, waiting up to `timeout` for the first piece; false when none came.
    bool run_posted(std::chrono::milliseconds timeout) {
        std::deque<std::function<void()>> work;
        {
            std::unique_lock lock(posted_mutex_);
            if (!posted_ready_.wait_for(lock, timeout, [&] { return !posted_.empty(); }))
                return false;
            work.swap(posted_);
        }
        for (auto& piece : work) piece();
        return true;
    }

    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<Shortcut> shortcuts;
    std::map<std::string, std::string> shortcut_errors;  // key name -> error to answer

  private:
    std::filesystem::path data_dir_;
    std::filesystem::path resource_dir_;
    std::mutex posted_mutex_;
    std::condition_variable posted_ready_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace vornex
