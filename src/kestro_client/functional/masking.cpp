#include "kestro_client/functional/masking.hpp"

#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_client::functional {

std::string mask_url_credentials(std::string text) {
    // Up to the last "@": a password that nobody has percent-encoded may hold anything.
    static const toolkit::Pattern account("://.*@");
    static const toolkit::Pattern parameter(
        R"((?i)([?&][\w.-]*(?:pass|key|token|secret)[\w.-]*=)[^&\s]*)");
    text = account.replace_all(std::move(text), format("://{}@", Secret::mask));
    return parameter.replace_all(std::move(text), format(R"(\1{})", Secret::mask));
}

Json mask_all_url_credentials(Json value) {
    if (value.is_string()) {
        return mask_url_credentials(value.get<std::string>());
    }
    if (value.is_structured()) {
        for (Json& part : value) {
            part = mask_all_url_credentials(std::move(part));
        }
    }
    return value;
}

}  // namespace kestro_client::functional
