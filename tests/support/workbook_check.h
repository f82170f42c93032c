// Reading a written workbook back two ways: through our own reader (cells as short texts) and
// through openpyxl, a second reader that also reports formulas, cached values, widths and fonts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "files/xlsx_reader.h"

namespace vornex {

// "B1" and the like; `row` and `column` count from 0.
inline std::string cell_name(std::size_t row, std::size_t column) {
    std::string name;
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name + std::to_string(row + 1);
}

// Every non-empty cell of a sheet as "t:text" or "n:number" (formulas give their cached value).
inline std::map<std::string, std::string> our_cells(const std::filesystem::path& path,
                                                    std::size_t sheet = 0) {
    std::map<std::string, std::string> cells;
    auto workbook = xlsx::Workbook::open(path.string());
    EXPECT_TRUE(workbook) << workbook.error();
    if (!workbook) return cells;
    auto range = workbook->read_worksheet(sheet);
    EXPECT_TRUE(range) << range.error();
    if (!range) return cells;
    for (std::size_t r = 0; r < range->height(); ++r) {
        for (std::size_t c = 0; c < range->width(); ++c) {
            const xlsx::Cell& cell = range->row(r)[c];
            const std::string name = cell_name(range->first_row() + r, range->first_column() + c);
            switch (cell.kind) {
                case xlsx::CellKind::empty:
                    break;
                case xlsx::CellKind::text:
                    cells[name] = "t:" + std::string(cell.text);
                    break;
                case xlsx::CellKind::integer:
                    cells[name] = "n:" + std::to_string(cell.integer);
                    break;
                case xlsx::CellKind::number:
                    cells[name] = "n:" + nlohmann::json(cell.number).dump();
                    break;
                default:
                    cells[name] = "?";
                    break;
            }
        }
    }
    return cells;
}

// {"sheets": [...], "cells": {"B1": value or "=formula"}, "cached": {"F5": value},
//  "types": {"B1": "s"}, "widths": {"A": 3.0}, "header_font": {"bold": .., "size": ..}}
inline nlohmann::json openpyxl_view(const std::filesystem::path& path) {
    static const char* script = R"(
import json, sys, openpyxl
path = sys.argv[1]
formulas = openpyxl.load_workbook(path)
cached = openpyxl.load_workbook(path, data_only=True)
sheet = formulas.worksheets[0]
out = {"sheets": formulas.sheetnames, "cells": {}, "cached": {}, "types": {}, "widths": {}}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is not None:
            out["cells"][cell.coordinate] = cell.value
            out["types"][cell.coordinate] = cell.data_type
            if cell.data_type == "f":
                out["cached"][cell.coordinate] = cached.worksheets[0][cell.coordinate].value
for letter, dimension in sheet.column_dimensions.items():
    out["widths"][letter] = dimension.width
font = sheet["A2"].font
out["header_font"] = {"bold": bool(font.b), "size": font.sz}
font = sheet["B1"].font
out["b1_font"] = {"bold": bool(font.b), "size": font.sz}
print(json.dumps(out))
)";
    const std::filesystem::path script_path =
        std::filesystem::temp_directory_path() /
        ("vornex-openpyxl-view-" + std::to_string(::getpid()) + ".py");
    if (FILE* out = std::fopen(script_path.c_str(), "w")) {
        std::fputs(script, out);
        std::fclose(out);
    }
    // Debian's interpreter, where python3-openpyxl is installed.
    const std::string command =
        "/usr/bin/python3 '" + script_path.string() + "' '" + path.string() + "' 2>&1";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(script_path);
    auto view = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(view.is_discarded()) << text;
    return view;
}

}  // namespace vornex
