// The age of the rows that other processes have written, by which the tracker holds a failure back.
// A row's time comes from the database's clock, and is read against it once, when the tracker
// first reads the row; from then on its age grows by the tracker's monotonic clock. So no step of
// either clock lengthens a hold, and a row dated in the future counts as just made.
#pragma once

#include <string>
#include <unordered_map>

#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik::nodes_tracker {

class RowAges {
public:
    struct Age {
        Seconds age;
        bool is_first_read;
    };

    // `place` names what the row is, such as the newest power action of a node; a row that takes
    // its place, with another id or time, is a new one.
    Age of(const std::string& place, Id row, clock::Time created_at);

private:
    struct Read {
        Id row = 0;
        clock::Time created_at;
        Seconds read_at;  // By clock::uptime().
        Seconds age_then;
    };

    std::unordered_map<std::string, Read> reads_;
};

}  // namespace kestro_dravik::nodes_tracker
