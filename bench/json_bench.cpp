#include "bench.hpp"
#include "toolkit/format.hpp"
#include "toolkit/json.hpp"

namespace toolkit {
namespace {

constexpr std::size_t body_size = 1U << 20U;

// A body of just under the size, of objects with that many members each.
std::string objects_of(std::size_t members) {
    std::string text = "[";
    for (std::size_t object = 0;; ++object) {
        std::string next = object == 0 ? "{" : ",{";
        for (std::size_t member = 0; member < members; ++member) {
            next += format(R"({}"m{}":0)", member == 0 ? "" : ",", member);
        }
        next += '}';
        if (text.size() + next.size() + 1 > body_size) {
            return text + ']';
        }
        text += next;
    }
}

double milliseconds_to_read(std::size_t members) {
    const std::string text = objects_of(members);
    return bench::median_milliseconds(9, [&] { EXPECT_TRUE(parse_json(text)); });
}

TEST(Json, MembersOfAMegabyte) {
    const double wide = milliseconds_to_read(4096);
    const double narrow = milliseconds_to_read(64);
    bench::report({"A megabyte of JSON in objects of 4,096 members", wide, "ms"});
    bench::report({"The same in objects of 64 members", narrow, "ms"});
    bench::report(
        {.what = "Time of the first over the second", .value = wide / narrow, .at_most = 2});
}

}  // namespace
}  // namespace toolkit
