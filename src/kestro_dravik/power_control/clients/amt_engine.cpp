#include "kestro_dravik/power_control/clients/amt_engine.hpp"

#include <pugixml.hpp>

#include "kestro_dravik/power_control/exceptions.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik::power_control::amt_engine {
namespace {

namespace http_client = toolkit::http_client;

constexpr std::string_view cim = "http://schemas.dmtf.org/wbem/wscim/1/cim-schema/2";
constexpr std::size_t max_answer_size = 1U << 20U;

constexpr std::string_view envelope = R"(<?xml version="1.0" encoding="UTF-8"?>
<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"
    xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing"
    xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd">
  <s:Header>
    <a:Action s:mustUnderstand="true">{0}</a:Action>
    <a:To s:mustUnderstand="true">{1}</a:To>
    <w:ResourceURI s:mustUnderstand="true">{2}</w:ResourceURI>
    <a:MessageID s:mustUnderstand="true">uuid:{3}</a:MessageID>
    <a:ReplyTo>
      <a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>
    </a:ReplyTo>{4}
  </s:Header>
  <s:Body>{5}</s:Body>
</s:Envelope>)";

constexpr std::string_view power_service_selector = R"(
    <w:SelectorSet>
      <w:Selector Name="Name">Intel(r) AMT Power Management Service</w:Selector>
    </w:SelectorSet>)";

constexpr std::string_view state_change_input = R"(
    <p:RequestPowerStateChange_INPUT xmlns:p="{0}/CIM_PowerManagementService">
      <p:PowerState>{1}</p:PowerState>
      <p:ManagedElement>
        <a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>
        <a:ReferenceParameters>
          <w:ResourceURI>{0}/CIM_ComputerSystem</w:ResourceURI>
          <w:SelectorSet><w:Selector Name="Name">ManagedSystem</w:Selector></w:SelectorSet>
        </a:ReferenceParameters>
      </p:ManagedElement>
    </p:RequestPowerStateChange_INPUT>)";

struct Call {
    std::string action;
    std::string resource;
    std::string_view selectors;
    std::string input;
};

toolkit::http::Response post(const Endpoint& endpoint, const Call& call) {
    const std::string url = format("http://{}/wsman", checked_authority(endpoint.host, port));
    try {
        return http_client::send({
            .method = "POST",
            .url = url,
            .headers = {{"Content-Type", "application/soap+xml;charset=UTF-8"}},
            .body = format(envelope, call.action, url, call.resource, toolkit::uuid::generate(),
                           call.selectors, call.input),
            .credentials = {{http_client::Credentials::Scheme::digest, endpoint.username,
                             endpoint.password}},
            .timeout = CONF().POWER_DEVICE_TIMEOUT,
            .max_answer_size = max_answer_size,
        });
    } catch (const http_client::ConnectionError& error) {
        throw PowerDeviceClientConnectionError(error.what());
    }
}

std::string ask(const Endpoint& endpoint, const Call& call, std::string_view result_name) {
    const auto response = post(endpoint, call);
    if (response.is_success()) {
        return text_of_element(response.body, result_name);
    }
    const std::string reason =
        format("{} answered with HTTP status {}", endpoint.host, response.status);
    if (response.status == 401) {
        throw PowerDeviceAuthenticateError(reason);
    }
    throw PowerDeviceClientConnectionError(reason);
}

}  // namespace

std::string text_of_element(std::string_view xml, std::string_view local_name) {
    pugi::xml_document document;
    if (const auto parsed = document.load_buffer(xml.data(), xml.size()); !parsed) {
        throw PowerDeviceClientConnectionError(
            format("The answer is not XML: {}", parsed.description()));
    }
    const auto is_wanted = [&](pugi::xml_node node) {
        const std::string_view name = node.name();
        return name.substr(name.find(':') + 1) == local_name;
    };
    return document.find_node(is_wanted).text().get();
}

std::string power_status(const Endpoint& endpoint) {
    const Call get{.action = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get",
                   .resource = format("{}/CIM_AssociatedPowerManagementService", cim)};
    return ask(endpoint, get, "PowerState");
}

bool request_power_state(const Endpoint& endpoint, std::string_view state) {
    const std::string service = format("{}/CIM_PowerManagementService", cim);
    const Call change{.action = service + "/RequestPowerStateChange",
                      .resource = service,
                      .selectors = power_service_selector,
                      .input = format(state_change_input, cim, state)};
    return ask(endpoint, change, "ReturnValue") == "0";
}

}  // namespace kestro_dravik::power_control::amt_engine
