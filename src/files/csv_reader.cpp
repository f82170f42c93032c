/*
 * Scans one field at a time from the reader's position. An unquoted run comes back as a view into
 * the text, while a quoted field is rebuilt in the reader's scratch buffer, so its view lasts only
 * until the next field. parse_csv_records copies every field of every record into owned strings.
 */
#include "files/csv_reader.h"

namespace vornex {

std::string_view CsvReader::next_field() {
    const std::size_t n = text_.size();
    auto unquoted_run = [&] {
        std::size_t start = at_;
        while (at_ < n && text_[at_] != delimiter_ && text_[at_] != '\r' && text_[at_] != '\n')
            ++at_;
        return text_.substr(start, at_ - start);
    };
    if (at_ >= n || text_[at_] != '"') return unquoted_run();
    scratch_.clear();
    std::size_t piece = ++at_;
    while (at_ < n) {
        if (text_[at_] == '"') {
            if (at_ + 1 < n && text_[at_ + 1] == '"') {
                // Takes the text up to and including the first quote of a doubled pair, so "a""b"
                // gives a"b.
                scratch_.append(text_.substr(piece, at_ + 1 - piece));
                at_ += 2;
                piece = at_;
                continue;
            }
            break;
        }
        ++at_;
    }
    scratch_.append(text_.substr(piece, at_ - piece));
    if (at_ < n) ++at_;  // the closing quote
    scratch_.append(unquoted_run());
    return scratch_;
}

std::vector<CsvRecord> parse_csv_records(std::string_view text, char delimiter) {
    std::vector<CsvRecord> records;
    CsvReader reader(text, delimiter);
    for (;;) {
        CsvRecord record;
        if (!reader.next([&](std::size_t, std::string_view field) { record.emplace_back(field); }))
            break;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace vornex
