// A generated catalogue of work items for the memory search: an action, an object, a detail and
// a number, each drawn from a fixed seed, with a use count of 0 to 49. The benchmark times the
// search on it and the tests check the search's order on the same items.
#pragma once

#include <fmt/format.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "store/database.h"

namespace vornex {

inline constexpr std::array<std::string_view, 16> memory_actions = {
    "Монтаж",     "Установка", "Прокладка", "Демонтаж",   "Укладка", "Покраска",
    "Штукатурка", "Шпаклёвка", "Сборка",    "Устройство", "Замена",  "Подключение",
    "Кладка",     "Грунтовка", "Доставка",  "Аренда"};
inline constexpr std::array<std::string_view, 24> memory_objects = {
    "кабеля",    "розеток",   "выключателей", "трубы",       "плитки",      "ламината",
    "радиатора", "смесителя", "унитаза",      "стяжки",      "перегородок", "окна",
    "двери",     "щита",      "светильников", "воздуховода", "кирпича",     "блоков",
    "кровли",    "обоев",     "потолка",      "стен",        "откосов",     "плинтуса"};
inline constexpr std::array<std::string_view, 12> memory_details = {
    "ВВГнг 3×2,5", "ПВХ",           "d20",          "керамической", "бетонной", "в гофре",
    "на клей",     "металлической", "оцинкованной", "в ванной",     "на кухне", "под ключ"};

// What a user types into a name cell, key press by key press: short and long prefixes, two
// words, a rare word, a miss.
inline constexpr std::array<std::string_view, 12> memory_queries = {
    "м", "мо",     "монтаж", "кабел", "монтаж каб", "уст роз",
    "ш", "шту ст", "ламин",  "d20",   "№4999",      "цемент"};

// Adds `count` items in one transaction; false when a statement fails.
inline bool fill_memory_catalogue(sqlite3* db, int count) {
    std::mt19937 random(42);
    if (!exec_sql(db, "BEGIN")) return false;
    auto insert = Statement::prepare(
        db,
        "INSERT INTO catalog_items (name, unit, default_price, line_type, category, usage_count) "
        "VALUES (?1, 'шт', ?2, 'full', 'work', ?3)");
    if (!insert) return false;
    for (int i = 0; i < count; ++i) {
        const std::string name =
            fmt::format("{} {} {} №{}", memory_actions[random() % memory_actions.size()],
                        memory_objects[random() % memory_objects.size()],
                        memory_details[random() % memory_details.size()], i);
        insert->reset();
        insert->bind(1, name)
            .bind(2, static_cast<double>(random() % 10000))
            .bind(3, static_cast<int>(random() % 50));
        if (!insert->run()) return false;
    }
    return exec_sql(db, "COMMIT").has_value();
}

}  // namespace vornex
