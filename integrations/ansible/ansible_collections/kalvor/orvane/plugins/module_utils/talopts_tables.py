# -*- coding: utf-8 -*-
# Made from talopts' tables by `cmake --build build/native --target ansible_tables`
# (tools/talopts/plugin_tables.cpp); not to be edited by hand: talopts.PluginTables checks
# that it is what the tables make.
"""The start options of the library's option table and talopts' exit statuses."""

# The task's parameter of each option, talopts' name for it and its bit, in the order of the
# library's option table.
OPTIONS = (
    ("services", "services", 0x001),
    ("mesh", "mesh", 0x002),
    ("manual_logon", "manual-logon", 0x100),
    ("restricted_desktop", "restricted-desktop", 0x200),
    ("restricted_shutdown", "restricted-shutdown", 0x400),
)

# talopts' exit statuses by name.
EXIT_STATUSES = {
    "ok": 0,
    "adjusted": 1,
    "error": 2,
    "usage": 3,
    "refused": 4,
    "output_lost": 5,
}
