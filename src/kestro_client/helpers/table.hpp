#pragma once

#include <string>
#include <vector>

namespace kestro_client {

using TableRow = std::vector<std::string>;

// A framed table for a terminal or a log, without a final line break. Long cells are wrapped.
std::string build_wrapped_table(const TableRow& headers, const std::vector<TableRow>& rows);

}  // namespace kestro_client
