// A reader for XLSX workbooks: opens the archive, finds the worksheets in workbook order and
// reads one of them into a rectangle of typed cells.
//
// The rectangle spans the first to the last row and column that hold a value (the sheet's own
// dimension element is not trusted). Cells are stored sparsely, so a stray value far from the
// rest costs nothing; a row still reports the full width of the rectangle. The sheet is read as
// a stream, and a sheet holding more than a catalogue or an estimate can use is refused (see
// max_sheet_cells), so memory follows what the file holds and stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/unicode_text.h"

namespace vornex::xlsx {

// What one sheet may hold: cells with a value, and the bytes of their texts, counted for every
// cell (a shared string named by a thousand cells counts a thousand times, as its readers copy
// it per cell). Past these the sheet is refused, so a small file cannot claim gigabytes; a
// catalogue or an estimate is far below both.
inline constexpr std::size_t max_sheet_cells = 2'000'000;
inline constexpr std::size_t max_sheet_text = 256u << 20;
// A cell holds at most this many characters (UTF-16 units), as in every spreadsheet program; a
// longer text is refused rather than read.
inline constexpr std::size_t max_cell_characters = 32'767;
// Whether a text (UTF-8, unescaped) is longer than a cell holds.
inline bool too_long_for_a_cell(std::string_view text) {
    return text.size() > max_cell_characters && utf16_length(text) > max_cell_characters;
}

enum class CellKind : std::uint8_t {
    empty,
    integer,    // `integer`
    number,     // `number`
    text,       // `text`
    boolean,    // `boolean`
    date_time,  // `number` is the serial day count (see Workbook::date1904), or `text` holds
                // the ISO 8601 text of a cell stored as a date
    duration,   // `number` is the length in days (elapsed-time formats such as "[h]:mm")
    error,      // `text` is the error code, such as "#DIV/0!"
};

// One cell. `text` points into storage owned by the Range the cell came from.
struct Cell {
    CellKind kind = CellKind::empty;
    bool boolean = false;
    // The value is the result a formula gave when the workbook was written.
    bool formula = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string_view text;
};

// One row of a Range: `size()` is the width of the rectangle, and every position below it
// yields a cell (the empty cell where the sheet has none). The cells the sheet holds can also be
// walked by themselves, so a wide row costs what it holds.
class Row {
  public:
    std::size_t size() const { return width_; }
    std::size_t stored() const { return count_; }
    std::size_t stored_column(std::size_t i) const { return columns_[i]; }
    const Cell& stored_cell(std::size_t i) const { return cells_[i]; }
    const Cell& operator[](std::size_t column) const;
    // The cell at `column`, or null when the column lies outside the rectangle.
    const Cell* get(std::size_t column) const {
        return column < width_ ? &(*this)[column] : nullptr;
    }

  private:
    friend class Range;
    Row(const Cell* cells, const std::uint32_t* columns, std::size_t count, std::size_t width)
        : cells_(cells), columns_(columns), count_(count), width_(width) {}

    const Cell* cells_;
    const std::uint32_t* columns_;  // positions of cells_, ascending
    std::size_t count_;
    std::size_t width_;
};

// The used rectangle of a worksheet. Positions inside it count from its first used row and
// column; `first_row()` and `first_column()` give where it starts on the sheet (0-based).
class Range {
  public:
    struct Storage;  // the texts the cells point into

    Range();

    bool empty() const { return height_ == 0; }
    std::size_t height() const { return height_; }
    std::size_t width() const { return width_; }
    std::uint32_t first_row() const { return first_row_; }
    std::uint32_t first_column() const { return first_column_; }
    // How many cells hold a value.
    std::size_t stored() const { return cells_.size(); }

    Row row(std::size_t index) const;
    // The cell at (row, column), or null outside the rectangle.
    const Cell* get(std::size_t row, std::size_t column) const;

  private:
    friend class SheetHandler;

    std::shared_ptr<const Storage> storage_;
    std::vector<Cell> cells_;               // by row, then column
    std::vector<std::uint32_t> columns_;    // column of each cell, relative to first_column_
    std::vector<std::uint32_t> row_start_;  // height_ + 1 offsets into cells_
    std::size_t height_ = 0;
    std::size_t width_ = 0;
    std::uint32_t first_row_ = 0;
    std::uint32_t first_column_ = 0;
};

class Workbook {
  public:
    // Opens the archive and reads the workbook's structure, shared strings and styles.
    static std::expected<Workbook, std::string> open(const std::string& path);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // Names of the worksheets in workbook order (chart sheets are left out).
    const std::vector<std::string>& worksheet_names() const;
    // True when serial day numbers count from 1904-01-01 rather than 1899-12-30.
    bool date1904() const;

    std::expected<Range, std::string> read_worksheet(std::size_t index) const;
    // The first worksheet in workbook order, or none when the workbook has no worksheet.
    std::expected<std::optional<Range>, std::string> read_first_worksheet() const;

  private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// How a number format shows a number: as a plain number, a date or time, or an elapsed time.
// Exposed for the tests of format detection.
enum class NumberFormatKind { number, date_time, duration };
NumberFormatKind builtin_number_format_kind(std::uint32_t id);
NumberFormatKind custom_number_format_kind(std::string_view code);

}  // namespace vornex::xlsx
