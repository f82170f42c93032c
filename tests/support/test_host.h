// A host for tests: records emitted events and shortcut registrations, paths in a temporary
// folder of the test's choosing.
#pragma once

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

    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<Shortcut> shortcuts;
    std::map<std::string, std::string> shortcut_errors;  // key name -> error to answer

  private:
    std::filesystem::path data_dir_;
    std::filesystem::path resource_dir_;
};

}  // namespace vornex
