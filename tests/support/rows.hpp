// Records stored past the rules of their own managers, for the tests of the layers below those.
#pragma once

#include "kestro_dravik/core/manager_db.hpp"

namespace support {

template <class Record>
struct Rows : kestro_dravik::BaseDBManager<Rows<Record>, Record> {};

template <class Record>
Record store(Record record) {
    return Rows<Record>::create(std::move(record));
}

}  // namespace support
