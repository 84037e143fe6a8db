// A power device: numbered coils behind one protocol client, for one thread at a time.
//
// `switch_coil` first probes the device, unless its type says otherwise, and tells how far the
// command went. A coil that it lacks is a ValueError. Reading turns a client error into no value;
// all other errors of the client pass, and an error that passes a switching came before anything
// was sent.
#pragma once

#include <optional>
#include <utility>

#include "kestro_dravik/power_control/clients/base.hpp"
#include "kestro_dravik/power_control/switching.hpp"

namespace kestro_dravik::power_control {

class BasePowerDevice {
public:
    virtual ~BasePowerDevice() = default;

    Switching switch_coil(CoilNumber coil, PowerState action);
    PowerResult get_coil_state(CoilNumber coil);

    virtual std::optional<PowerResults> power_on_all_coils();
    virtual std::optional<PowerResults> power_off_all_coils();
    PowerResults get_all_coils_states();

    // Whether the state of the first coil can be read.
    virtual bool is_available();

protected:
    explicit BasePowerDevice(const CoilAddressMap& coils) : coils_(coils) {}

    // Each gives the state that it has led to, without a probe.
    virtual PowerResult power_on(CoilNumber coil);
    virtual PowerResult power_off(CoilNumber coil);
    virtual PowerResult reset(CoilNumber coil);

    // Whether a switching asks first whether the device answers.
    virtual bool probes_first() const { return true; }

    const CoilAddress& get_bit_map(CoilNumber coil) const;
    virtual BaseClient& client() = 0;

private:
    PowerResult drive(CoilNumber coil, PowerResult (BaseClient::*action)(const CoilAddress&));
    PowerResults for_each_coil(PowerResult (BasePowerDevice::*operation)(CoilNumber));

    const CoilAddressMap& coils_;
};

// The base of the device types that speak the protocol of `ClientClass`. A type adds its `name`,
// its `coil_address_map` and a constructor from an Endpoint.
template <class ClientClass>
class PowerDevice : public BasePowerDevice {
public:
    using Client = ClientClass;

protected:
    PowerDevice(const CoilAddressMap& coils, Client client)
        : BasePowerDevice(coils), client_(std::move(client)) {}

    Client& client() final { return client_; }

private:
    Client client_;
};

// A machine that is its own power device, and so has the one coil 1.
template <class Client>
class SingleCoilDevice : public PowerDevice<Client> {
public:
    static inline const CoilAddressMap coil_address_map{{1, {1}}};

    explicit SingleCoilDevice(const Endpoint& endpoint)
        : PowerDevice<Client>(coil_address_map, Client(endpoint)) {}
};

}  // namespace kestro_dravik::power_control
