// The services a desktop host gives the native side: state registry, events to the page,
// paths, global shortcuts. The window's host and the tests' host both implement it, so every
// command runs headlessly through the same dispatcher.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>

namespace vornex {

// A system-wide key combination: modifier bits and a key name ("S", "O").
struct Shortcut {
    enum Modifier : unsigned {
        command = 1u << 0,
        control = 1u << 1,
        alt = 1u << 2,
        shift = 1u << 3
    };
    unsigned modifiers = 0;
    std::string key;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { pressed, released };

class Host {
  public:
    virtual ~Host() = default;

    // State registry: one value per type; a second registration of a type is ignored.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return register_state(typeid(T), std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(find_state(typeid(T)));
    }

    // Emits a named event with a payload to every page.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    // The application-data folder ("com.kalvora.desktop" in the platform's data location).
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
    // The folder that holds the shipped resources (examples/).
    virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;
    // Registers a global shortcut; presses reach the shortcut handler given at build time.
    virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
    // Runs `work` on the main thread from the host's event loop; callable from any thread.
    virtual void post_to_main_loop(std::function<void()> work) = 0;

  private:
    bool register_state(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> find_state(std::type_index type) const;

    mutable std::mutex states_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vornex
