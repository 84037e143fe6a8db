// Records filled from the members of a JSON object, such as the body of a request. A member that
// names no column of the record's own (the id and the timestamps are not) is passed over; one that
// its column cannot hold is a ValueError.
#pragma once

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/models/base.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik {

template <class Record>
Change<Record> change_from_json(Json fields) {
    return [fields = std::make_shared<const Json>(std::move(fields))](Record& record) {
        for (const auto& [name, value] : fields->items()) {
            const auto* column = Record::table().find(name);
            const bool is_own =
                column && name != "id" && name != "created_at" && name != "updated_at";
            if (is_own && !column->assign(record, value)) {
                throw ValueError(_("Field {0} has an invalid value.", name));
            }
        }
    };
}

template <class Record>
Record record_from_json(Json fields) {
    Record record;
    change_from_json<Record>(std::move(fields))(record);
    return record;
}

}  // namespace kestro_dravik
