#include "kestro_dravik/power_control/clients/snmp_session.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on
#include <netdb.h>

#include "kestro_dravik/power_control/clients/exceptions.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr int transmissions = 5;

using Pdu = std::unique_ptr<netsnmp_pdu, void (*)(netsnmp_pdu*)>;

// The library is safe in threads only while each uses its own open session.
std::mutex library_mutex;

// Done here rather than by the library, so that a slow name server holds no lock.
std::string resolve(const std::string& host) {
    const addrinfo wanted{.ai_family = AF_INET, .ai_socktype = SOCK_DGRAM};
    addrinfo* found = nullptr;
    if (const int status = getaddrinfo(host.c_str(), nullptr, &wanted, &found)) {
        throw PowerDeviceClientConnectionError(
            format("Cannot resolve {}: {}", text::quote(host), gai_strerror(status)));
    }
    std::array<char, INET_ADDRSTRLEN> address{};
    getnameinfo(found->ai_addr, found->ai_addrlen, address.data(), address.size(), nullptr, 0,
                NI_NUMERICHOST);
    freeaddrinfo(found);
    return address.data();
}

// There is no call of init_snmp: it would read the host's MIB and configuration files.
void* open_session(std::string peer, std::string community, Seconds timeout) {
    const std::scoped_lock lock(library_mutex);
    [[maybe_unused]] static const auto* const silenced =
        netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    netsnmp_session options;
    snmp_sess_init(&options);
    options.version = SNMP_VERSION_2c;
    options.peername = peer.data();
    options.community = reinterpret_cast<u_char*>(community.data());
    options.community_len = community.size();
    options.retries = transmissions - 1;
    options.timeout = std::chrono::ceil<std::chrono::microseconds>(timeout / transmissions).count();
    void* handle = snmp_sess_open(&options);
    if (handle == nullptr) {
        throw PowerDeviceClientConnectionError(format("Cannot open an SNMP session to {}", peer));
    }
    return handle;
}

void close_session(void* handle) {
    const std::scoped_lock lock(library_mutex);
    snmp_sess_close(handle);
}

Pdu new_request(int command) {
    const std::scoped_lock lock(library_mutex);  // It draws from a counter of request ids.
    Pdu request(snmp_pdu_create(command), snmp_free_pdu);
    return request ? std::move(request) : throw std::bad_alloc();
}

// The letters by which the library names the types of values that it reads from text.
char letter_of(SnmpType type) {
    switch (type) {
    case SnmpType::integer:
        return 'i';
    case SnmpType::ip_address:
        return 'a';
    case SnmpType::counter32:
        return 'c';
    case SnmpType::gauge32:
        return 'u';
    case SnmpType::time_ticks:
        return 't';
    case SnmpType::counter64:
        return 'C';
    default:
        return 's';
    }
}

std::string text_of(const netsnmp_variable_list& variable) {
    const netsnmp_vardata& data = variable.val;
    switch (variable.type) {
    case ASN_INTEGER:
        return std::to_string(*data.integer);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        return std::to_string(static_cast<std::uint32_t>(*data.integer));
    case ASN_COUNTER64:
        return std::to_string(data.counter64->high << 32U | data.counter64->low);
    case ASN_IPADDRESS:
        return format("{}.{}.{}.{}", data.string[0], data.string[1], data.string[2],
                      data.string[3]);
    case ASN_OCTET_STR:
        return {data.string, data.string + variable.val_len};
    default:
        return "";
    }
}

SnmpValue exchange(void* handle, Pdu request) {
    const netsnmp_variable_list& asked = *request->variables;
    const std::vector<oid> name(asked.name, asked.name + asked.name_length);
    netsnmp_pdu* received = nullptr;
    const int status = snmp_sess_synch_response(handle, request.release(), &received);
    const Pdu answer(received, snmp_free_pdu);
    if (status != STAT_SUCCESS || !answer) {
        throw SNMPError(status == STAT_TIMEOUT ? "No SNMP response received before timeout"
                                               : "The SNMP request failed");
    }
    if (answer->errstat != SNMP_ERR_NOERROR) {
        throw SNMPRefusal(snmp_errstring(static_cast<int>(answer->errstat)));
    }
    const netsnmp_variable_list* variable = answer->variables;
    if (variable == nullptr || !std::equal(name.begin(), name.end(), variable->name,
                                           variable->name + variable->name_length)) {
        throw SNMPError("The SNMP response is not about the requested object");
    }
    return {SnmpType{variable->type}, text_of(*variable)};
}

}  // namespace

SnmpSession::SnmpSession(const std::string& host, int port, const Secret& community,
                         Seconds timeout)
    : handle_(open_session(format("udp:{}:{}", resolve(host), port), community.reveal(), timeout),
              close_session) {}

SnmpValue SnmpSession::get(const Oid& name) {
    const std::vector<oid> parts(name.begin(), name.end());
    Pdu request = new_request(SNMP_MSG_GET);
    if (snmp_add_null_var(request.get(), parts.data(), parts.size()) == nullptr) {
        throw std::bad_alloc();
    }
    return exchange(handle_.get(), std::move(request));
}

SnmpValue SnmpSession::set(const Oid& name, const SnmpValue& value) {
    const std::vector<oid> parts(name.begin(), name.end());
    Pdu request = new_request(SNMP_MSG_SET);
    if (snmp_add_var(request.get(), parts.data(), parts.size(), letter_of(value.type),
                     value.text.c_str()) != SNMPERR_SUCCESS) {
        throw ValueError(format("{} does not fit its SNMP type", text::quote(value.text)));
    }
    return exchange(handle_.get(), std::move(request));
}

}  // namespace kestro_dravik::power_control
