from osc_lib.command import command

from kestro_dravik.osc.helpers import KsoCommandMixin, _


class MigrateDatabase(KsoCommandMixin, command.Command):
    """Move the database schema to another version, by default the newest."""

    auth_required = False

    def take_action(self, parsed_args):
        self.carry_out("db migrate", {"version": parsed_args.version})

    def get_parser(self, prog_name):
        parser = super(MigrateDatabase, self).get_parser(prog_name)
        parser.add_argument(
            "version", metavar="<version>", type=int, nargs="?", help=_("the version to move to")
        )
        return parser
