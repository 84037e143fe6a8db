#include "kestro_dravik/cmd/configure.hpp"

#include "kestro_client/cmd/configure.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::cmd {

CommandResult configure(bool verbose) {
    try {
        kestro_client::process_dir(BASE_DIR() / "conf");
        return {};
    } catch (const kestro_client::ConfigureException& error) {
        return {EX_SOFTWARE, error.what()};
    } catch (const std::exception& error) {
        return {EX_SOFTWARE, verbose ? _("Error while configuring module: {0}.", error)
                                     : _("Unknown error. Please contact your administrator.")};
    }
}

}  // namespace kestro_dravik::cmd
