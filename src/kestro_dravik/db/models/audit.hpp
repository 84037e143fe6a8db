#pragma once

#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

struct Audit : BaseTimestampModel<Audit> {
    static const sql::Table<Audit>& table();
};

}  // namespace kestro_dravik
