#include "toolkit/yaml.hpp"

#include <yaml-cpp/yaml.h>

#include "toolkit/file.hpp"
#include "toolkit/format.hpp"
#include "toolkit/json.hpp"

namespace toolkit::yaml {
namespace {

// An alias can make a document endless, or far larger than its text.
constexpr int max_depth = 32;
constexpr int max_values = 100'000;

class Converter {
public:
    Json convert(const YAML::Node& node, int depth) {
        if (depth > max_depth || ++values_ > max_values) {
            throw YAML::Exception(node.Mark(), "too deep or too large");
        }
        if (node.IsMap()) {
            return convert_map(node, depth);
        }
        if (!node.IsSequence()) {
            return node.IsScalar() ? Json(node.Scalar()) : Json();
        }
        Json list = Json::array();
        for (const YAML::Node& element : node) {
            list.push_back(convert(element, depth + 1));
        }
        return list;
    }

private:
    Json convert_map(const YAML::Node& node, int depth) {
        Json map = Json::object();
        for (const auto& entry : node) {
            if (!map.emplace(entry.first.Scalar(), convert(entry.second, depth + 1)).second) {
                throw YAML::Exception(entry.first.Mark(), "this key is given twice");
            }
        }
        return map;
    }

    int values_ = 0;
};

}  // namespace

Json load(const std::filesystem::path& path) {
    try {
        return Converter().convert(YAML::Load(file::read(path)), 0);
    } catch (const YAML::Exception& error) {
        // What follows a colon in the library's messages is a piece of the file.
        throw Error(format("{}, line {}: {}", path, error.mark.line + 1,
                           error.msg.substr(0, error.msg.find(':'))));
    }
}

}  // namespace toolkit::yaml
