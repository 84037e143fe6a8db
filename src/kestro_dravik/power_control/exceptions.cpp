#include "kestro_dravik/power_control/exceptions.hpp"

#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::power_control {

PowerDeviceNotAvailable::PowerDeviceNotAvailable(std::string_view control_type)
    : PowerDeviceException(_("Control \"{0}\" is not available.", control_type)) {}

PowerDeviceNameNotFound::PowerDeviceNameNotFound(std::string_view control_type)
    : PowerDeviceException(_("Control \"{0}\" is not found.", control_type)) {}

PowerDeviceProtocolNotFound::PowerDeviceProtocolNotFound(std::string_view protocol_type)
    : PowerDeviceException(_("Protocol {0} is not found.", protocol_type)) {}

PowerDeviceClientNotSupported::PowerDeviceClientNotSupported(std::string_view control_type,
                                                             std::string_view protocol_type)
    : PowerDeviceException(
          _("Control \"{0}\" does not support {1} protocol.", control_type, protocol_type)) {}

PowerControlNeededAsDefault::PowerControlNeededAsDefault(std::string_view control_type)
    : ValueError(_("Following control \"{0}\" is set as default. Please set another default power "
                   "control.",
                   control_type)) {}

namespace {

std::string_view command_name(PowerState action) {
    switch (action) {
    case POWER_ON:
        return "power-on";
    case POWER_OFF:
        return "power-off";
    default:
        return "reset";
    }
}

}  // namespace

PowerSentNotConfirmed::PowerSentNotConfirmed(PowerState action, std::string_view reason)
    : PowerDeviceException(
          _("The {0} was sent, not confirmed: {1}.", command_name(action), reason)) {}

}  // namespace kestro_dravik::power_control
