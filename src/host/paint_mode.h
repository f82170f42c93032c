#pragma once

#include <filesystem>

namespace vornex {

// The variable by which the web process paints with the CPU instead of through OpenGL.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True when the web view should paint with the CPU: the machine offers no GPU render node in
// `dri_folder` (so OpenGL would be a software one, which costs several times as much per frame as
// the CPU painter), and the environment does not say already how to paint (`setting` unset).
bool paints_with_cpu(const std::filesystem::path& dri_folder, const char* setting);

}  // namespace vornex
