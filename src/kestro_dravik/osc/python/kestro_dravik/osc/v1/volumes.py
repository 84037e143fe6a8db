from osc_lib.command import command

from kestro_dravik.osc.helpers import KsoCommandMixin, _


class MirrorVolume(KsoCommandMixin, command.Command):
    """Mirror volume"""

    auth_required = False

    def take_action(self, parsed_args):
        self.carry_out("volume mirror", {"volume": parsed_args.volume, "type": parsed_args.type})

    def get_parser(self, prog_name):
        parser = super(MirrorVolume, self).get_parser(prog_name)
        parser.add_argument("volume", metavar="<volume>", help=_("Volume (name or ID)"))
        parser.add_argument(
            "--type", required=True, choices=["standard", "mirrored"], help=_("Mirroring type")
        )
        return parser


class PVMigrateVolume(KsoCommandMixin, command.Command):
    """PV-migrate volume"""

    auth_required = False

    def take_action(self, parsed_args):
        self.carry_out(
            "volume pv-migrate",
            {
                "volume": parsed_args.volume,
                "source": parsed_args.source,
                "target": parsed_args.target,
            },
        )

    def get_parser(self, prog_name):
        parser = super(PVMigrateVolume, self).get_parser(prog_name)
        parser.add_argument("volume", metavar="<volume>", help=_("Volume (name or ID)"))
        parser.add_argument("--source", default=None, help=_("Source physical volume (PV)"))
        parser.add_argument("--target", default=None, help=_("Target physical volume (PV)"))
        return parser
