// Category guess of a catalogue item from its name; the interface's guessCategory uses the
// same words in the same order, so both sides agree.
#pragma once

#include <array>
#include <string_view>

namespace vornex {

inline constexpr std::array<std::string_view, 8> equipment_keywords = {
    "экскаватор",    "кран",        "компрессор", "маш-час",
    "минипогрузчик", "бетононасос", "вышка",      "аренда техники"};

inline constexpr std::array<std::string_view, 31> work_keywords = {
    "установка",   "монтаж",    "прокладка",   "вывод",    "сверление",  "вырезка",
    "расключение", "прозвонка", "подключение", "демонтаж", "штробление", "заземление",
    "сборка",      "разводка",  "устройство",  "навеска",  "обвязка",    "перенос",
    "замена",      "ревизия",   "испытание",   "наладка",  "разметка",   "обшивка",
    "покраска",    "зачистка",  "штукатурка",  "стяжка",   "кладка",     "заливка",
    "пайка"};

// "equipment", "work" or "material" (also for an empty name). Callers pass the name trimmed.
std::string_view classify_catalog_category(std::string_view name);

}  // namespace vornex
