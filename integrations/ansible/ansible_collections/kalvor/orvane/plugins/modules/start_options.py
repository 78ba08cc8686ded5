# -*- coding: utf-8 -*-
# The documentation of kalvor.orvane.start_options. The work is done by the action plugin of the
# same name (plugins/action/start_options.py) on the controller, which runs talopts on the host
# through ansible.windows.win_command or ansible.builtin.command; there is no module code to send.

DOCUMENTATION = r"""
---
module: start_options
short_description: Sets the start options of an Orvane station through talopts
description:
  - Reads and sets the start options of a station (whether its services and drivers start,
    whether the mesh networking drivers start, whether Windows logs on automatically, whether
    the user gets the restricted desktop, and whether its shut down commands are removed)
    through C(talopts.exe), the command-line front end of C(tal64.dll).
  - Give the options to change, each C(true) or C(false) (an option left out stays as it is), or
    a whole I(word). The library's consistency rules may correct what is asked (the services
    bring mesh networking with them, for instance); the task compares the station with what the
    rules make of the request, so the same task run again reports C(changed=false), also for a
    request the rules correct.
  - The module runs C(talopts set ... --if-needed --json), which reads the options in force and
    calls the library only when they differ. In check mode it runs C(talopts test ... --json),
    which writes nothing.
  - On a Windows host (over WinRM or SSH, with the PowerShell or the cmd shell) talopts runs
    through M(ansible.windows.win_command), so no PowerShell module is involved. On a POSIX host
    it runs through M(ansible.builtin.command) with I(talopts_command) in front, for instance the
    Wine loader of a Wine station.
  - Arguments are handed over as a list, never through a shell.
  - I(word) and I(user) are checked before anything runs on the host, as talopts checks them,
    and a mistake fails the task with talopts' own message.
version_added: "1.0.0"
author:
  - Kalvor Orvane developers
requirements:
  - C(talopts.exe) on the host, with C(tal64.dll) and the station's C(orvsec64.dll) beside it
  - the collection C(ansible.windows) on the controller, for Windows hosts
  - an administrator or LocalSystem on the host for a set, and for I(user)
attributes:
  check_mode:
    support: full
    description: Runs C(talopts test), which writes nothing, and says whether the set would change the station.
  diff_mode:
    support: full
    description: Each option's state before and after (in check mode, after as it would be).
  platform:
    platforms: [windows, posix]
    support: full
    description:
      - Windows hosts, through M(ansible.windows.win_command).
      - A Wine station on a POSIX host, through M(ansible.builtin.command) and I(talopts_command).
options:
  services:
    description:
      - If C(true), the Orvane services and drivers start with Windows; if C(false), they are disabled.
      - Left out, they stay as they are.
    type: bool
  mesh:
    description:
      - If C(true), the mesh networking drivers start; if C(false), they are disabled. The services
        need mesh networking, so with I(services=true) the library turns it on.
    type: bool
  manual_logon:
    description:
      - If C(true), Windows does not log on automatically; if C(false), it logs on automatically.
    type: bool
  restricted_desktop:
    description:
      - If C(true), the user who logs on gets the restricted desktop; if C(false), the ordinary one.
      - Not used with manual logon; the library corrects it.
    type: bool
  restricted_shutdown:
    description:
      - If C(true), the shut down commands are removed from the restricted desktop; if
        C(false), they are available. Only with the restricted desktop.
    type: bool
  word:
    description:
      - The whole start-options word instead of the options one by one, as talopts takes it,
        a hex number (C(0x203)), a decimal number (C(515)), option names joined by commas
        (C(services,mesh,restricted-desktop)) or C(none). Every option it does not name is off.
      - A number with a bit that no option has (any outside C(0x703)) is refused, with the word most
        likely meant; one wrong digit never becomes a word that turns everything off.
      - Cannot be combined with the option parameters or I(force).
    type: str
  force:
    description:
      - Applies the changes to the options in force when they read as C(ADJUSTED) (the station
        does not agree with itself, such as a group of services partly on). Without it such a
        station is refused and the task fails with the library's lines. A reading that failed
        (C(ERROR)) is refused even then.
    type: bool
    default: false
  user:
    description:
      - The user whose desktop options (the shell restriction policies under
        C(HKEY_CURRENT_USER) and the Power User Menu folder under C(%LOCALAPPDATA%)) are read
        and set, by name (C(kiosk), C(STATION\\kiosk), C(kiosk@example.org)) or SID
        (C(S-1-5-21-...)), usually the user who logs on at the station automatically. Passed as
        C(--for-user).
      - Needed when the task runs as LocalSystem (as it does over WinRM with C(become) to
        SYSTEM, or from an agent) on a station that is not secured; without it talopts refuses
        the set, since it would change the system account's own profile, which nobody logs on
        with.
      - The user needs a profile on the station. Their hive is loaded from C(NTUSER.DAT) while
        they are not logged on, and unloaded again.
      - Within Windows' limits, checked before anything runs on the host; a SID of at most 15
        sub-authorities, a user name of at most 20 characters, a domain of 15 (255 as a DNS
        name), a user principal name of 1024.
      - Under Wine, a hive that talopts loads is not written back to C(NTUSER.DAT) when it is
        unloaded; use it there only on a profile whose hive is loaded, as for a logged-on user.
    type: str
  talopts:
    description:
      - The path of C(talopts.exe) on the host; C(tal64.dll) and C(orvsec64.dll) lie beside it.
      - Defaults to the host variable C(kalvor_orvane_talopts), else C(talopts.exe), found on
        the host's search path.
    type: str
  talopts_command:
    description:
      - A command put in front of I(talopts), as a list, such as C([/usr/lib/wine/wine64]) to
        run a Wine station's talopts on a POSIX host.
      - Defaults to the host variable C(kalvor_orvane_talopts_command), else nothing.
    type: list
    elements: str
notes:
  - Check mode is supported; it runs C(talopts test) and writes nothing.
  - Diff mode gives each option's state before and after (in check mode, after as it would be).
  - The task fails on the host when talopts cannot be run there (with what the host said), when
    the change is refused (talopts' exit status 4, with the library's lines about each option
    that could not be read), when the library's result is C(ERROR) (status 2, with its lines),
    when the I(user) has no profile there, and on any usage error (status 3). Other hosts go on.
  - A result of C(ADJUSTED) from the set (talopts' exit status 1) is no failure. The rules
    corrected the request, and I(lines) says how.
  - Every failure is a plain failure of the task, with talopts' own message, or, when talopts
    could not be started, what the host said.
  - Tested with the real engine against Wine stations on one machine; not tested against a
    Windows host over WinRM or SSH.
"""

EXAMPLES = r"""
- name: Services on, restricted desktop for the automatic-logon user
  kalvor.orvane.start_options:
    services: true
    restricted_desktop: true
    user: kiosk
    talopts: C:\Program Files\Kalvor\Orvane\talopts.exe

- name: The whole word
  kalvor.orvane.start_options:
    word: services,mesh,restricted-desktop,restricted-shutdown
    user: S-1-5-21-1004336348-1177238915-682003330-1001

- name: A Wine station driven from a POSIX host
  kalvor.orvane.start_options:
    manual_logon: false
    talopts: /opt/orvane/bin/talopts.exe
    talopts_command: [/usr/lib/wine/wine64]
  environment:
    WINEPREFIX: /srv/stations/station1
"""

RETURN = r"""
changed:
  description: Whether the library was called to set the options (in check mode, whether it would be).
  returned: always
  type: bool
exit_status:
  description: The exit status of talopts.
  returned: when talopts ran
  type: int
  sample: 0
word:
  description: The word the station reads as afterwards (in check mode, as it reads now), in hex.
  returned: when talopts ran
  type: str
  sample: "0x00000203"
result:
  description: The library's result, C(OK), C(ADJUSTED) or C(ERROR), of the set when one was made, else of the reading.
  returned: when talopts ran
  type: str
  sample: OK
states:
  description: Each option's state afterwards, C(on), C(off), C(partly on), C(unreadable) or C(not read).
  returned: when talopts ran
  type: dict
  sample: {"services": "on", "mesh": "on", "manual-logon": "off", "restricted-desktop": "on", "restricted-shutdown": "off"}
options:
  description: Each option before, as the request is to leave it (to_be), and after.
  returned: when talopts ran
  type: list
  elements: dict
  sample: [{"option": "restricted-desktop", "before": "off", "to_be": "on", "after": "on"}]
lines:
  description: The library's lines, those of the set when one was made, else those of the reading; on a refusal, the lines about each option that could not be read.
  returned: when talopts ran
  type: list
  elements: str
  sample: ["Mesh networking enabled (Orvane is on)"]
talopts_lines:
  description: talopts' own lines naming the part of the station that did not take a change the library did not explain.
  returned: when talopts ran
  type: list
  elements: str
desktop_user:
  description: Whose desktop options these are (name, sid, local_system, for_user, profile), as talopts reports them.
  returned: when talopts ran
  type: dict
talopts:
  description: The JSON document talopts printed, whole.
  returned: when talopts ran
  type: dict
command:
  description: The command run on the host, as a list.
  returned: when the parameters were taken
  type: list
  elements: str
rc:
  description: The exit status of the command on the host, when talopts printed no JSON document (it could not be run).
  returned: when talopts could not be run
  type: int
  sample: 1
"""
