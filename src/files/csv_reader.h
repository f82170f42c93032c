// Splits CSV text into records of fields: the double quote quotes a field, a doubled quote
// inside a quoted field stands for one quote, records end at CR, LF or CR LF, and blank
// lines are no records. Fields are neither trimmed nor checked against a header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

using CsvRecord = std::vector<std::string>;

// Reads one record at a time and hands on its fields without keeping them, so a reader that
// needs a few columns holds only those, however many fields a line has.
class CsvReader {
  public:
    CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

    // Calls `field(index, text)` for each field of the next record, in order; the text is valid
    // during the call only. False when no record is left.
    template <class Field>
    bool next(Field&& field) {
        const std::size_t n = text_.size();
        while (at_ < n && (text_[at_] == '\r' || text_[at_] == '\n')) ++at_;
        if (at_ >= n) return false;
        for (std::size_t index = 0;; ++index) {
            field(index, next_field());
            if (at_ < n && text_[at_] == delimiter_) {
                ++at_;
                continue;
            }
            if (at_ < n)
                at_ += (text_[at_] == '\r' && at_ + 1 < n && text_[at_ + 1] == '\n') ? 2 : 1;
            return true;
        }
    }

  private:
    // A field: an optional quoted part, running to the next lone quote, and whatever follows it
    // up to the delimiter or the line end.
    std::string_view next_field();

    std::string_view text_;
    char delimiter_;
    std::size_t at_ = 0;
    std::string scratch_;
};

std::vector<CsvRecord> parse_csv_records(std::string_view text, char delimiter);

}  // namespace vornex
