#include "kestro_dravik/power_control/clients/ipmi_session.hpp"

#include <algorithm>
#include <array>
#include <new>

#include <freeipmi/freeipmi.h>

#include "kestro_dravik/power_control/exceptions.hpp"
#include "toolkit/shared_library.hpp"

namespace kestro_dravik::power_control {
namespace {

// FreeIPMI relocates megabytes of tables as it loads, so it is loaded by the first session, and
// a program that never switches a server by IPMI does without it.
struct FreeIpmi {
    toolkit::SharedLibrary library{FREEIPMI_LIBRARY};
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, and is spelt as one.
#define FREEIPMI_FUNCTION(name) decltype(&::name) name = library.get<decltype(::name)>(#name)
    FREEIPMI_FUNCTION(ipmi_rmcpplus_init);
    FREEIPMI_FUNCTION(ipmi_ctx_create);
    FREEIPMI_FUNCTION(ipmi_ctx_open_outofband_2_0);
    FREEIPMI_FUNCTION(ipmi_ctx_errnum);
    FREEIPMI_FUNCTION(ipmi_ctx_errormsg);
    FREEIPMI_FUNCTION(ipmi_ctx_close);
    FREEIPMI_FUNCTION(ipmi_ctx_destroy);
    FREEIPMI_FUNCTION(ipmi_cmd_get_chassis_status);
    FREEIPMI_FUNCTION(ipmi_cmd_chassis_control);
    FREEIPMI_FUNCTION(fiid_obj_create);
    FREEIPMI_FUNCTION(fiid_obj_get);
    FREEIPMI_FUNCTION(fiid_obj_destroy);
#undef FREEIPMI_FUNCTION
    fiid_field_t* chassis_status_reply =
        library.get<fiid_field_t>("tmpl_cmd_get_chassis_status_rs");
    fiid_field_t* chassis_control_reply = library.get<fiid_field_t>("tmpl_cmd_chassis_control_rs");
};

// A FreeIPMI that cannot be loaded leaves every controller out of reach.
const FreeIpmi& freeipmi() {
    static const FreeIpmi loaded = [] {
        try {
            return FreeIpmi();
        } catch (const std::runtime_error& error) {
            throw PowerDeviceConnectionError(error.what());
        }
    }();
    return loaded;
}

// Both encrypt with AES. The first signs with SHA-256, the second, which older controllers are
// limited to, with SHA-1.
constexpr std::array<std::uint8_t, 2> cipher_suites{17, 3};

using Reply = std::unique_ptr<fiid_obj, void (*)(fiid_obj_t)>;

Reply new_reply(fiid_field_t* layout) {
    Reply reply(freeipmi().fiid_obj_create(layout), freeipmi().fiid_obj_destroy);
    return reply ? std::move(reply) : throw std::bad_alloc();
}

ipmi_ctx_t new_context() {
    // Left to the first logins, the set-up of the ciphers would be a race between their threads.
    static const int initialized = freeipmi().ipmi_rmcpplus_init();
    ipmi_ctx_t context = initialized == 0 ? freeipmi().ipmi_ctx_create() : nullptr;
    return context != nullptr ? context : throw std::bad_alloc();
}

void log_out(ipmi_ctx_t context) {
    freeipmi().ipmi_ctx_close(context);
    freeipmi().ipmi_ctx_destroy(context);
}

bool log_in(ipmi_ctx_t context, const Endpoint& endpoint, std::uint8_t cipher_suite,
            Seconds timeout) {
    const unsigned limit_ms = std::max(10U, static_cast<unsigned>(timeout.count() * 1000));
    const unsigned resend_ms = std::min(1000U, limit_ms / 4);
    return freeipmi().ipmi_ctx_open_outofband_2_0(
               context, checked_authority(endpoint.host, endpoint.port).c_str(),
               endpoint.username.c_str(), endpoint.password.reveal().c_str(), nullptr, 0,
               IPMI_PRIVILEGE_LEVEL_OPERATOR, cipher_suite, limit_ms, resend_ms,
               IPMI_WORKAROUND_FLAGS_OUTOFBAND_2_0_OPEN_SESSION_PRIVILEGE, IPMI_FLAGS_DEFAULT) == 0;
}

bool is_refused_login(int error) {
    return error == IPMI_ERR_USERNAME_INVALID || error == IPMI_ERR_PASSWORD_INVALID ||
           error == IPMI_ERR_PRIVILEGE_LEVEL_CANNOT_BE_OBTAINED;
}

// Controllers turn down a cipher suite with all sorts of errors, so the others are listed.
bool may_be_the_cipher_suite(int error) {
    return error != IPMI_ERR_USERNAME_INVALID && error != IPMI_ERR_PASSWORD_INVALID &&
           error != IPMI_ERR_HOSTNAME_INVALID && error != IPMI_ERR_CONNECTION_TIMEOUT;
}

std::uint8_t chassis_control_of(PowerState action) {
    if (action == RESET) {
        return IPMI_CHASSIS_CONTROL_HARD_RESET;
    }
    return action == POWER_ON ? IPMI_CHASSIS_CONTROL_POWER_UP : IPMI_CHASSIS_CONTROL_POWER_DOWN;
}

}  // namespace

IpmiSession::IpmiSession(const Endpoint& endpoint, Seconds timeout) : context_(nullptr, log_out) {
    for (const std::uint8_t cipher_suite : cipher_suites) {
        context_.reset(new_context());
        if (log_in(context_.get(), endpoint, cipher_suite, timeout)) {
            return;
        }
        if (!may_be_the_cipher_suite(freeipmi().ipmi_ctx_errnum(context_.get()))) {
            break;
        }
    }
    if (is_refused_login(freeipmi().ipmi_ctx_errnum(context_.get()))) {
        throw PowerDeviceAuthenticateError(freeipmi().ipmi_ctx_errormsg(context_.get()));
    }
    throw PowerDeviceClientConnectionError(freeipmi().ipmi_ctx_errormsg(context_.get()));
}

PowerState IpmiSession::get_power() {
    const Reply reply = new_reply(freeipmi().chassis_status_reply);
    if (freeipmi().ipmi_cmd_get_chassis_status(context_.get(), reply.get()) != 0) {
        fail();
    }
    std::uint64_t is_on = 0;
    if (freeipmi().fiid_obj_get(reply.get(), "current_power_state.power_is_on", &is_on) != 1) {
        throw IpmiError("the reply holds no power state");
    }
    return is_on != 0 ? POWER_ON : POWER_OFF;
}

void IpmiSession::set_power(PowerState action) {
    const Reply reply = new_reply(freeipmi().chassis_control_reply);
    if (freeipmi().ipmi_cmd_chassis_control(context_.get(), chassis_control_of(action),
                                            reply.get()) != 0) {
        fail();
    }
}

// A completion code is an answer; any other failure may have lost the answer, not the command.
void IpmiSession::fail() const {
    const int error = freeipmi().ipmi_ctx_errnum(context_.get());
    throw IpmiError(freeipmi().ipmi_ctx_errormsg(context_.get()),
                    error == IPMI_ERR_BAD_COMPLETION_CODE || error == IPMI_ERR_BMC_BUSY ||
                        error == IPMI_ERR_COMMAND_INVALID_OR_UNSUPPORTED);
}

}  // namespace kestro_dravik::power_control
