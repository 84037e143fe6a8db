#include "support/fake_amt.hpp"

#include <array>
#include <map>

#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <pugixml.hpp>

#include "support/power_devices.hpp"
#include "toolkit/encoding.hpp"
#include "toolkit/uuid.hpp"

namespace support {
namespace {

namespace text = toolkit::text;
using toolkit::format;

const std::string realm = "Digest:A3829B3827DE4D33D4449B366831FD01";
const std::string soap = "http://www.w3.org/2003/05/soap-envelope";
const std::string addressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
const std::string wsman = "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd";
const std::string cim = "http://schemas.dmtf.org/wbem/wscim/1/cim-schema/2/";
const std::string status_class = cim + "CIM_AssociatedPowerManagementService";
const std::string service_class = cim + "CIM_PowerManagementService";

std::string md5(const std::string& data) {
    std::array<unsigned char, 16> digest{};
    EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_md5(), nullptr);
    return toolkit::encoding::to_hex(std::string(digest.begin(), digest.end()));
}

std::map<std::string, std::string> digest_fields(const std::string& header) {
    std::map<std::string, std::string> fields;
    for (const std::string& field : text::split(header.substr(header.find(' ') + 1), ',')) {
        const auto equals = field.find('=');
        fields[std::string(text::trim(field.substr(0, equals)))] =
            text::replace_all(field.substr(equals + 1), "\"", "");
    }
    return fields;
}

// The child of that name in that namespace, whatever its prefix.
pugi::xml_node child(pugi::xml_node parent, const std::string& space, const std::string& name) {
    const std::string path = format("*[local-name()='{}' and namespace-uri()='{}']", name, space);
    const pugi::xml_node found = parent.select_node(path.c_str()).node();
    EXPECT_TRUE(found) << name << " is missing from " << parent.name();
    return found;
}

std::string text_of(pugi::xml_node parent, const std::string& space, const std::string& name) {
    return child(parent, space, name).text().get();
}

void expect_instance(pugi::xml_node reference, const std::string& resource,
                     const std::string& name) {
    EXPECT_EQ(text_of(reference, wsman, "ResourceURI"), resource);
    const auto selector = child(child(reference, wsman, "SelectorSet"), wsman, "Selector");
    EXPECT_STREQ(selector.attribute("Name").value(), "Name");
    EXPECT_EQ(selector.text().get(), name);
}

std::string requested_state(pugi::xml_node header, pugi::xml_node body) {
    EXPECT_EQ(text_of(header, addressing, "Action"), service_class + "/RequestPowerStateChange");
    expect_instance(header, service_class, "Intel(r) AMT Power Management Service");
    const auto input = child(body, service_class, "RequestPowerStateChange_INPUT");
    const auto element = child(input, service_class, "ManagedElement");
    expect_instance(child(element, addressing, "ReferenceParameters"), cim + "CIM_ComputerSystem",
                    "ManagedSystem");
    return text_of(input, service_class, "PowerState");
}

std::string envelope_of(const std::string& space, const std::string& body) {
    return format(
        R"(<a:Envelope xmlns:a="{}" xmlns:g="{}"><a:Header/><a:Body>{}</a:Body></a:Envelope>)",
        soap, space, body);
}

kestro_dravik::PowerControl control_at_own_host() {
    auto control = power_control_of("IntelAMT", "intel_amt", /*a port to be ignored*/ 1);
    control.host = own_loopback_host();
    return control;
}

}  // namespace

FakeAmt::FakeAmt()
    : control(control_at_own_host()),
      user_(control.login.value()),
      password_(control.password.reveal().value()),
      server_([this](const HttpRequest& request) { return answer(request); },
              {control.host, port}) {}

toolkit::http::Response FakeAmt::answer(const HttpRequest& request) {
    EXPECT_EQ(request.method + " " + request.target, "POST /wsman");
    if (!is_authorized(request)) {
        const std::string nonce = *open_nonces_.insert(toolkit::uuid::generate()).first;
        return {401,
                {{"WWW-Authenticate",
                  format(R"(Digest realm="{}", nonce="{}", stale="false", qop="auth")", realm,
                         nonce)}}};
    }
    EXPECT_THAT(request.headers.get("Content-Type").value_or(""),
                testing::StartsWith("application/soap+xml"));
    return {200, {{"Content-Type", "application/soap+xml; charset=UTF-8"}}, serve(request.body)};
}

bool FakeAmt::is_authorized(const HttpRequest& request) {
    const auto header = request.headers.get("Authorization");
    if (!header) {
        return false;
    }
    EXPECT_THAT(*header, testing::StartsWith("Digest ")) << "The password is sent in the clear.";
    auto field = digest_fields(*header);
    const std::string proof =
        md5(format("{}:{}:{}:{}:auth:{}", md5(format("{}:{}:{}", user_, realm, password_)),
                   field["nonce"], field["nc"], field["cnonce"], md5("POST:/wsman")));
    return open_nonces_.erase(field["nonce"]) == 1 && field["username"] == user_ &&
           field["response"] == proof;
}

std::string FakeAmt::serve(const std::string& envelope) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(envelope.c_str())) << envelope;
    const auto root = child(document, soap, "Envelope");
    const auto header = child(root, soap, "Header");
    const auto body = child(root, soap, "Body");
    EXPECT_THAT(text_of(header, addressing, "To"), testing::EndsWith("/wsman"));
    EXPECT_THAT(text_of(header, addressing, "MessageID"), testing::StartsWith("uuid:"));
    EXPECT_EQ(text_of(child(header, addressing, "ReplyTo"), addressing, "Address"),
              addressing + "/role/anonymous");

    if (text_of(header, addressing, "Action") ==
        "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get") {
        EXPECT_EQ(text_of(header, wsman, "ResourceURI"), status_class);
        EXPECT_FALSE(body.first_child());
        return envelope_of(
            status_class,
            format("<g:CIM_AssociatedPowerManagementService>"
                   "<g:AvailableRequestedPowerStates>10</g:AvailableRequestedPowerStates>"
                   "<g:PowerState>{}</g:PowerState>"
                   "</g:CIM_AssociatedPowerManagementService>",
                   power_state));
    }
    requested.push_back(requested_state(header, body));
    if (return_value == "0" && obeys) {
        power_state = requested.back() == "8" ? "8" : "2";
    }
    return envelope_of(service_class,
                       format("<g:RequestPowerStateChange_OUTPUT><g:ReturnValue>{}</g:ReturnValue>"
                              "</g:RequestPowerStateChange_OUTPUT>",
                              return_value));
}

}  // namespace support
