// An estimate exchange file written into the database as a new estimate.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <string>

#include "files/exchange_file.h"
#include "model/records.h"

namespace vornex {

// Creates the estimate (mode "simple", no layers, calculators or proposal) with the file's rows in
// file order and its footer, in one transaction. The rows get new ids, and the line references
// in their formulas follow them (a reference to an id the file lacks names no line). A formula
// naming a calculator value is dropped, its quantity kept. A catalogue link is kept only when the
// item of that id here has the line's name (ignoring case); a link made by another installation
// names another item or none, and is dropped.
std::expected<EstimateData, std::string> import_exchange_estimate(sqlite3* db,
                                                                  const VrnxFile& file);

}  // namespace vornex
