#include "files/csv_reader.h"

namespace vornex {

std::vector<CsvRecord> parse_csv_records(std::string_view text, char delimiter) {
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    // A record exists once anything but a line end was seen since the last line end.
    bool in_record = false;
    bool field_start = true;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto end_record = [&] {
        record.push_back(std::move(field));
        field.clear();
        records.push_back(std::move(record));
        record.clear();
        in_record = false;
        field_start = true;
    };
    while (i < n) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (in_record) end_record();
            i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        in_record = true;
        if (c == delimiter) {
            record.push_back(std::move(field));
            field.clear();
            field_start = true;
            ++i;
            continue;
        }
        bool quoted = c == '"' && field_start;
        field_start = false;
        if (quoted) {
            // Quoted part: runs to the next lone quote; whatever follows it joins the field.
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            std::size_t start = i;
            while (i < n && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') ++i;
            field.append(text.substr(start, i - start));
        }
    }
    if (in_record) end_record();
    return records;
}

}  // namespace vornex
