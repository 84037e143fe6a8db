"""The entry of the plug-in, as the unified client expects it."""

import logging
import sys

from osc_lib import utils

DEFAULT_API_VERSION = "1"
API_NAME = "kso-dravik-plugin"
API_VERSION_OPTION = "os_kso_dravik_api_version"
API_VERSIONS = {"1": "kestro_dravik.osc.v1.client.Client"}
OSC_SILENT_LEVEL = 1


def make_client(instance):
    version = getattr(instance, "_api_version", {}).get(API_NAME)
    return utils.get_client_class(API_NAME, version, API_VERSIONS)()


def build_option_parser(parser):
    parser.add_argument(
        "--os-kso-dravik-api-version",
        metavar="<kso-dravik-api-version>",
        dest=API_VERSION_OPTION,
        help="Kestro.Dravik OSC Plugin API version, default={0} "
        "(Env: OS_KSO_DRAVIK_API_VERSION)".format(DEFAULT_API_VERSION),
    )
    options, _ = parser.parse_known_args(sys.argv[1:])
    if options.verbose_level <= OSC_SILENT_LEVEL and not options.debug:
        logging.disable(logging.WARNING)
    return parser
