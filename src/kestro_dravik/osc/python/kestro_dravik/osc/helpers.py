"""The frame of every command: its request goes to kestro-dravik-osc, which acts through the API
and says what to show."""

import gettext
import json
import os
import subprocess
import sys

from cliff.formatters import table
from osc_lib import exceptions

# An installation lays out PREFIX/lib/python3/dist-packages, PREFIX/bin and PREFIX/share as the
# build does; the path of this file is taken as it was found, so that links are not followed.
_PREFIX = os.path.dirname(os.path.abspath(__file__))
for _ in range(5):
    _PREFIX = os.path.dirname(_PREFIX)
PROGRAM = os.path.join(_PREFIX, "bin", "kestro-dravik-osc")

_ = gettext.translation(
    "kestro_dravik", os.path.join(_PREFIX, "share", "kestro_dravik", "locale"), fallback=True
).gettext


class KsoTableFormatter(table.TableFormatter):
    """The default of the commands: the table, whose options "table" has already added."""

    def add_argument_group(self, parser):
        pass


class ClientException(Exception):
    """The API refused a request, or could not be reached."""


def get_auth_opts(opts):
    """The user and the way to the identity service, as the client's options give them."""
    return {
        "token": opts.token,
        "username": opts.username,
        "password": opts.password,
        "project_name": opts.project_name,
        "project_domain_name": opts.project_domain_name,
        "user_domain_name": opts.user_domain_name,
        "auth_url": getattr(opts, "auth_url", None),
        "region_name": getattr(opts, "region_name", None),
        "interface": getattr(opts, "interface", None),
        "cacert": getattr(opts, "cacert", None),
    }


class KsoCommandMixin(object):
    @property
    def formatter_default(self):
        return "kso_table"

    def run(self, parsed_args):
        try:
            return super(KsoCommandMixin, self).run(parsed_args)
        except KeyboardInterrupt:
            sys.exit(1)

    def carry_out(self, command, arguments):
        """What the command shows: nothing, one record or a list, as the program says."""
        request = {
            "command": command,
            "arguments": arguments,
            "auth": get_auth_opts(self.app.options),
        }
        answer = subprocess.run(
            [PROGRAM], input=json.dumps(request), stdout=subprocess.PIPE, text=True, check=True
        )
        outcome = json.loads(answer.stdout)
        for line in outcome["lines"]:
            sys.stdout.write(line + "\n")
        sys.stdout.flush()
        if "error" in outcome:
            if outcome["is_command_error"]:
                raise exceptions.CommandError(outcome["error"])
            raise ClientException(outcome["error"])
        if "exit" in outcome:
            sys.exit(outcome["exit"])
        if "values" in outcome:
            return outcome["columns"], outcome["values"]
        if "rows" in outcome:
            return outcome["columns"], outcome["rows"]
        return None
