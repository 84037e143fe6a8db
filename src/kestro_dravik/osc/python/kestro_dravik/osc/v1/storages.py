from osc_lib.command import command

from kestro_dravik.osc.helpers import KsoCommandMixin, _


class CreateStorage(KsoCommandMixin, command.ShowOne):
    """Creates Availability Storage with specific name,
    compute path and controller path.
    """

    auth_required = False

    def take_action(self, parsed_args):
        return self.carry_out(
            "storage create",
            {
                "name": parsed_args.name,
                "compute_path": parsed_args.compute_path,
                "controller_path": parsed_args.controller_path,
            },
        )

    def get_parser(self, prog_name):
        parser = super(CreateStorage, self).get_parser(prog_name)
        parser.add_argument("name", metavar="<name>", help=_("storage name"))
        parser.add_argument(
            "compute_path",
            metavar="<compute-path>",
            help=_("path for availability storage on compute host"),
        )
        parser.add_argument(
            "controller_path",
            metavar="<controller-path>",
            help=_("path for availability storage on controller host"),
        )
        return parser


class UpdateStorage(KsoCommandMixin, command.ShowOne):
    """Updates name, compute path and/or controller path of an already created
    availability storage by its id.
    """

    auth_required = False

    def take_action(self, parsed_args):
        return self.carry_out(
            "storage update",
            {
                "storage_id": parsed_args.storage_id,
                "name": parsed_args.name,
                "compute_path": parsed_args.compute_path,
                "controller_path": parsed_args.controller_path,
            },
        )

    def get_parser(self, prog_name):
        parser = super(UpdateStorage, self).get_parser(prog_name)
        parser.add_argument(
            "storage_id", metavar="<id>", type=int, help=_("id of a storage which will be updated")
        )
        parser.add_argument("--name", help=_("new name of a storage"))
        parser.add_argument(
            "--compute-path", help=_("new path for availability storage on compute host")
        )
        parser.add_argument(
            "--controller-path", help=_("new path for availability storage on controller host")
        )
        return parser


class DeleteStorage(KsoCommandMixin, command.Command):
    """Delete previously created availability storage by its id."""

    auth_required = False

    def take_action(self, parsed_args):
        self.carry_out("storage delete", {"storage_id": parsed_args.storage_id})

    def get_parser(self, prog_name):
        parser = super(DeleteStorage, self).get_parser(prog_name)
        parser.add_argument(
            "storage_id", metavar="<id>", type=int, help=_("id of a storage which will be deleted")
        )
        return parser


class AssignNodesStorages(KsoCommandMixin, command.Command):
    """Assigns nodes or storages to a storage or node.
    Requires a node or storage id and storage or node ids
    after --storages or --nodes keyword.
    Both options in one command are prohibited.
    """

    auth_required = False

    def take_action(self, parsed_args):
        self.carry_out(
            "storage assign",
            {
                "id": parsed_args.id,
                "node_ids": parsed_args.node_ids,
                "storage_ids": parsed_args.storage_ids,
            },
        )

    def get_parser(self, prog_name):
        parser = super(AssignNodesStorages, self).get_parser(prog_name)
        parser.add_argument(
            "id",
            metavar="<id>",
            type=int,
            help=_("id of a node or storage to which storages or nodes will be assigned"),
        )
        group = parser.add_mutually_exclusive_group(required=True)
        group.add_argument(
            "--nodes",
            dest="node_ids",
            metavar="NODE_ID",
            type=int,
            nargs="+",
            help=_("ids of nodes which will be assigned"),
        )
        group.add_argument(
            "--storages",
            dest="storage_ids",
            metavar="STORAGE_ID",
            type=int,
            nargs="+",
            help=_("ids of storages which will be assigned"),
        )
        return parser


class UnassignNodeStorage(KsoCommandMixin, command.Command):
    """Unassigns a node or storage from a storage or node.
    Requires a node or storage id and storage or node id after
    --storage or --node keyword.
    Both options in one command are prohibited.
    """

    auth_required = False

    def take_action(self, parsed_args):
        self.carry_out(
            "storage unassign",
            {
                "id": parsed_args.id,
                "node_id": parsed_args.node_id,
                "storage_id": parsed_args.storage_id,
            },
        )

    def get_parser(self, prog_name):
        parser = super(UnassignNodeStorage, self).get_parser(prog_name)
        parser.add_argument(
            "id",
            metavar="<id>",
            type=int,
            help=_("id of a node or storage from which storage or node will be unassigned"),
        )
        group = parser.add_mutually_exclusive_group(required=True)
        group.add_argument(
            "--node", dest="node_id", type=int, help=_("id of a node which will be unassigned")
        )
        group.add_argument(
            "--storage",
            dest="storage_id",
            type=int,
            help=_("id of a storage which will be unassigned"),
        )
        return parser


class ListStorages(KsoCommandMixin, command.Lister):
    """Shows a table with ids and names of already created storages.
    --detail option adds path to compute host and path to controller host into
    the table.
    """

    auth_required = False

    def take_action(self, parsed_args):
        return self.carry_out("storage list", {"detail": parsed_args.detail})

    def get_parser(self, prog_name):
        parser = super(ListStorages, self).get_parser(prog_name)
        parser.add_argument(
            "--detail", action="store_true", help=_("show compute path and controller path")
        )
        return parser
