#!/usr/bin/python3
"""Checks of the release's installer (scripts/test-release.sh runs them):

  check_msi.py tables MSI TREE UPGRADE_CODE
      the package's tables and summary as msiinfo (msitools) shows them, against the release
      tree it was made from: its properties are the version resources' (maker, product,
      version) and the release's upgrade code; it installs for the machine, 64-bit; its files
      are the tree's programs and DLL, each with its size and version; its registry rows are the
      event source; the dialog's Start menu entry; a newer release replaces it, an older is
      refused.
  check_msi.py lifecycle WORK MSI TREE NEWER_MSI NEWER_TREE
      the package under Wine's msiexec, in a fresh prefix in WORK, each step silent (/qn) and
      checked file by file and value by value against the prefix before it: the install (the
      files, the event source exactly as talopts register-events writes it, the Start menu
      entry, one entry in the list of programs); a repair that puts back what was removed; the
      newer release replacing it in place; the older one refused over it with nothing changed;
      and the removal, after which the prefix holds what it held before the install.

Every failed check is listed, and the exit status is 1 when there is one.
"""
import os
import re
import shutil
import subprocess
import sys

import pefile

from check_release import BINARIES, check, run_checks, version_strings

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
INSTALL_FOLDER = r"C:\Program Files\Kalvor\Orvane"
COMPONENT_64BIT = 0x100  # the Component table's msidbComponentAttributes64bit


# ---- the package's tables -----------------------------------------------------------------

def msiinfo(*arguments):
    return subprocess.run(["msiinfo", *arguments], check=True, capture_output=True, text=True).stdout


def table(msi, name):
    """The rows of a table as dicts by column, from msiinfo's export (columns, types, keys, rows)."""
    lines = msiinfo("export", msi, name).replace("\r\n", "\n").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def summary(msi):
    fields = {}
    for line in msiinfo("suminfo", msi).splitlines():
        key, _, value = line.partition(": ")
        fields[key] = value
    return fields


def release_facts(tree):
    """What the version resources of the tree's binaries say, which every one says alike."""
    facts = {}
    for name in BINARIES:
        strings = version_strings(pefile.PE(os.path.join(tree, name)))
        for key in ("CompanyName", "ProductName", "ProductVersion"):
            facts.setdefault(key, set()).add(strings.get(key))
    for key, values in facts.items():
        check(len(values) == 1, f"the binaries disagree on their {key}: {sorted(map(str, values))}")
    return {key: next(iter(values)) for key, values in facts.items()}


def file_version(path):
    fixed = pefile.PE(path).VS_FIXEDFILEINFO[0]
    return "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)


def tables(msi, tree, upgrade_code):
    facts = release_facts(tree)
    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    expected = {
        "Manufacturer": facts["CompanyName"],
        "ProductName": facts["ProductName"],
        "ProductVersion": facts["ProductVersion"],
        "UpgradeCode": "{%s}" % upgrade_code.upper(),
        "ALLUSERS": "1",
    }
    for key, value in expected.items():
        check(properties.get(key, "").upper() == value.upper(), f"property {key} is {properties.get(key)!r}, expected {value!r}")
    info = summary(msi)
    check(info.get("Template") == "x64;1033", f"summary template {info.get('Template')!r}, expected 'x64;1033'")
    check(info.get("Author") == facts["CompanyName"], f"summary author {info.get('Author')!r}")
    check(re.fullmatch(r"\{[0-9A-F-]{36}\}", info.get("Revision number (UUID)", "")) is not None,
          "the package code is no GUID")

    files = {row["FileName"]: row for row in table(msi, "File")}
    binaries = {os.path.basename(name): os.path.join(tree, name) for name in BINARIES}
    check(set(files) == set(binaries), f"the package's files {sorted(files)}, expected {sorted(binaries)}")
    for name, path in binaries.items():
        row = files.get(name)
        if row is None:
            continue
        check(int(row["FileSize"]) == os.path.getsize(path), f"{name}: size {row['FileSize']} in the package, "
              f"{os.path.getsize(path)} in the tree")
        check(row["Version"] == file_version(path), f"{name}: version {row['Version']!r}, the file's is {file_version(path)}")
    check("MsiFileHash" not in msiinfo("tables", msi).split(), "the package keeps hashes of files that carry versions")

    for component in table(msi, "Component"):
        check(int(component["Attributes"]) & COMPONENT_64BIT, f"component {component['Component']} is not 64-bit")
        check(component["Directory_"] == "INSTALLDIR" or not component["KeyPath"],
              f"component {component['Component']}'s file is not in INSTALLDIR")
    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    chain, folder = [], "INSTALLDIR"
    while folder:
        chain.insert(0, folder)
        folder = directories[folder]["Directory_Parent"] if folder in directories else ""
    names = [directories[folder]["DefaultDir"].split("|")[-1] for folder in chain[2:]]
    check(chain[:2] == ["TARGETDIR", "ProgramFiles64Folder"] and names == ["Kalvor", "Orvane"],
          f"INSTALLDIR lies at {chain} {names}, expected Program Files\\Kalvor\\Orvane")

    registry = table(msi, "Registry")
    check({row["Name"] for row in registry} == {"EventMessageFile", "TypesSupported"},
          f"registry rows {[row['Name'] for row in registry]}, expected the event source's two values")
    for row in registry:
        check(row["Root"] == "2" and row["Key"].rstrip("\\").endswith("\\EventLog\\Application\\Orvane Startup Options"),
              f"registry row {row['Name']} under {row['Root']}:{row['Key']}")
    shortcuts = table(msi, "Shortcut")
    check(len(shortcuts) == 1 and shortcuts[0]["Directory_"] == "ProgramMenuFolder"
          and shortcuts[0]["Target"] == "[#talopts_gui.exe]",
          f"the Start menu entry: {shortcuts}")
    upgrades = table(msi, "Upgrade")
    actions = {row["ActionProperty"]: row for row in upgrades}
    check(set(actions) == {"WIX_UPGRADE_DETECTED", "WIX_DOWNGRADE_DETECTED"}
          and all(row["UpgradeCode"] == "{%s}" % upgrade_code.upper() for row in upgrades),
          f"the upgrade table: {upgrades}")
    conditions = [row["Condition"] for row in table(msi, "LaunchCondition")]
    check("NOT WIX_DOWNGRADE_DETECTED" in conditions, f"no launch condition refuses an older release: {conditions}")
    removals = {row["FileKey"]: row for row in table(msi, "RemoveFile")}
    check(removals.get("RemoveManufacturerFolder", {}).get("DirProperty") == "ManufacturerFolder",
          f"the maker's folder is not removed with the release: {removals}")


# ---- the package under Wine ---------------------------------------------------------------

class Prefix:
    """A Wine prefix of the test's own, and a snapshot of it: every file and folder under
    drive_c with its bytes, every registry key and value of its hives."""

    def __init__(self, work):
        work = os.path.abspath(work)
        self.path = os.path.join(work, "prefix")
        self.environment = dict(os.environ, WINEPREFIX=self.path, HOME=os.path.join(work, "home"),
                                WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.logs = os.path.join(work, "logs")

    def make(self):
        for folder in (self.path, self.logs, self.environment["HOME"]):
            shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(self.environment["HOME"])
        os.makedirs(self.logs)
        self.run("wineboot", ["-i"])
        # The first start after the set-up records the devices once more; none after it does.
        self.run("cmd", ["/c", "exit"])

    def run(self, program, arguments):
        """Runs a program of the prefix to its end, and the wine server to its own, so that the
        registry is written out; its exit status."""
        log = os.path.join(self.logs, "%s.log" % program.split("\\")[-1])
        with open(log, "ab") as out:
            status = subprocess.call([WINE, program, *arguments], env=self.environment, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=out, timeout=300)
        subprocess.call([WINESERVER, "-w"], env=self.environment, timeout=120)
        return status

    def windows_path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def host_path(self, windows):
        return os.path.join(self.path, "drive_c", windows[3:].replace("\\", "/"))

    def snapshot(self):
        state = {}
        drive = os.path.join(self.path, "drive_c")
        for folder, folders, files in os.walk(drive):
            for name in folders:
                state[("folder", os.path.relpath(os.path.join(folder, name), drive))] = None
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    state[("file", os.path.relpath(path, drive))] = file.read()
        for hive in ("system.reg", "user.reg", "userdef.reg"):
            state.update(read_hive(os.path.join(self.path, hive), hive))
        return state


def read_hive(path, hive):
    """{("key", hive, KEY): None, ("value", hive, KEY, NAME): DATA} of a Wine registry file, key
    names folded to lower case as the registry compares them; every key that a key lies under
    is there too (Wine writes only the keys that hold values, or nothing)."""
    state = {}
    key = None
    with open(path, encoding="utf-8", errors="replace") as file:
        text = file.read().replace("\\\n  ", "")
    for line in text.splitlines():
        if line.startswith("["):
            key = line[1:line.rindex("]")].lower()
            parts = key.split("\\\\")
            for depth in range(1, len(parts) + 1):
                state[("key", hive, "\\\\".join(parts[:depth]))] = None
        elif key is not None and line.startswith(("\"", "@")):
            name, _, data = line.partition("=")
            state[("value", hive, key, name.lower())] = data
    return state


# Wine records its display and monitor devices again, with the date of the run, whenever a
# program that opens a window starts (msiexec does): that is Wine's, not the package's.
WINE_DEVICE_RECORDS = "system\\\\currentcontrolset\\\\control\\\\class\\\\"


def changes(before, after):
    """{entry: (was, is)} of what differs, but Wine's records of its devices; None for an entry
    that is not there."""
    missing = object()
    return {entry: (before.get(entry), after.get(entry)) for entry in set(before) | set(after)
            if before.get(entry, missing) != after.get(entry, missing)
            and not (entry[0] in ("key", "value") and entry[2].startswith(WINE_DEVICE_RECORDS))}


def describe(entry):
    return " ".join(entry)


# Windows Installer's own records of what it installed: the installed product, its features,
# components and upgrade code, the cached package, and its list of programs. Wine makes their
# stores on first use; Windows has them from the start.
INSTALLER_RECORDS = (
    ("key", "system.reg", "software\\\\classes\\\\installer"),
    ("key", "system.reg", "software\\\\microsoft\\\\windows\\\\currentversion\\\\installer"),
    ("value", "system.reg", "software\\\\classes\\\\installer"),
    ("value", "system.reg", "software\\\\microsoft\\\\windows\\\\currentversion\\\\installer"),
    ("folder", "windows/Installer"),
    ("file", "windows/Installer/"),
)
UNINSTALL = "software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall"
EVENT_SOURCE = "system\\\\currentcontrolset\\\\services\\\\eventlog\\\\application\\\\orvane startup options"


def installer_record(entry):
    return any(entry[:len(prefix) - 1] == prefix[:-1] and entry[len(prefix) - 1].startswith(prefix[-1])
               for prefix in INSTALLER_RECORDS)


def program_entries(state):
    """{product code: {value: data}} of the list of programs, for this release's product."""
    entries = {}
    for entry, data in state.items():
        if entry[0] == "value" and entry[2].startswith(UNINSTALL + "\\\\"):
            entries.setdefault(entry[2][len(UNINSTALL) + 2:], {})[entry[3].strip('"')] = data
    return {code: values for code, values in entries.items() if values.get("displayname") == '"tal64"'}


def reg_string(text):
    return '"%s"' % text.replace("\\", "\\\\")


class Lifecycle:
    def __init__(self, work, msi, tree, newer_msi, newer_tree):
        self.prefix = Prefix(work)
        self.msi, self.tree, self.newer_msi, self.newer_tree = msi, tree, newer_msi, newer_tree
        self.folder = self.prefix.host_path(INSTALL_FOLDER)

    def msiexec(self, *arguments):
        """msiexec's exit status in full: Wine hands a Linux parent only its low byte (1603 as 67),
        so cmd waits for it and prints it."""
        check(not any(" " in argument for argument in arguments), f"msiexec {arguments}: a path with a space")
        output = os.path.join(self.prefix.logs, "msiexec.status")
        with open(output, "wb") as out:
            subprocess.call([WINE, "cmd", "/v:on", "/c", "start", "/wait", "msiexec", *arguments, "/qn", "&",
                             "echo", "status", "!ERRORLEVEL!"], env=self.prefix.environment, stdin=subprocess.DEVNULL,
                            stdout=out, stderr=subprocess.DEVNULL, timeout=300)
        subprocess.call([WINESERVER, "-w"], env=self.prefix.environment, timeout=120)
        with open(output, encoding="ascii", errors="replace") as text:
            found = re.search(r"status (\d+)", text.read())
        return int(found.group(1)) if found else None

    def installed_files(self, tree, state, step):
        """The install folder holds the tree's binaries, byte for byte, and nothing else."""
        folder = os.path.relpath(self.folder, os.path.join(self.prefix.path, "drive_c"))
        found = {entry[1][len(folder) + 1:]: data for entry, data in state.items()
                 if entry[0] == "file" and entry[1].startswith(folder + "/")}
        expected = {}
        for name in BINARIES:
            with open(os.path.join(tree, name), "rb") as file:
                expected[os.path.basename(name)] = file.read()
        check(set(found) == set(expected), f"{step}: the install folder holds {sorted(found)}, expected {sorted(expected)}")
        for name, data in expected.items():
            check(found.get(name) == data, f"{step}: the installed {name} is not the release's")

    def event_source(self, state, step):
        values = {entry[3]: data for entry, data in state.items()
                  if entry[0] == "value" and entry[2] == EVENT_SOURCE}
        expected = {'"eventmessagefile"': reg_string(INSTALL_FOLDER + "\\tal64.dll"), '"typessupported"': "dword:00000007"}
        check(values == expected, f"{step}: the event source's values are {values}, expected {expected}")

    def program_entry(self, state, tree, step):
        entries = program_entries(state)
        version = release_facts(tree)["ProductVersion"]
        check(len(entries) == 1, f"{step}: {len(entries)} entries of tal64 in the list of programs, expected one")
        for values in entries.values():
            check(values.get("displayversion") == '"%s"' % version and values.get("publisher") == '"Kalvor"',
                  f"{step}: the list of programs shows {values.get('displayversion')} by {values.get('publisher')}")

    def shortcut(self, state, step):
        links = [entry[1] for entry in state if entry[0] == "file" and entry[1].endswith(".lnk")
                 and "/Start Menu/Programs/" in entry[1]]
        ours = [link for link in links if os.path.basename(link) == "Orvane start options.lnk"]
        check(len(ours) == 1, f"{step}: Start menu entries {links}, expected one 'Orvane start options.lnk'")
        target = (INSTALL_FOLDER + "\\talopts-gui.exe").encode()
        for link in ours:
            data = state[("file", link)]
            check(target in data or target.decode().encode("utf-16-le") in data,
                  f"{step}: {link} does not name {target.decode()}")

    def only(self, before, after, step, allowed):
        """Every change from before to after is one that allowed(entry) expects."""
        unexpected = [describe(entry) for entry in changes(before, after) if not allowed(entry)]
        check(not unexpected, f"{step} changed what it should not: {sorted(unexpected)[:20]}")

    def run(self):
        self.prefix.make()
        before = self.prefix.snapshot()
        folder = os.path.relpath(self.folder, os.path.join(self.prefix.path, "drive_c"))

        def ours(entry):
            return (installer_record(entry)
                    or entry[0] in ("file", "folder") and (entry[1] == os.path.dirname(folder) or entry[1].startswith(
                        os.path.dirname(folder) + "/") or entry[1].endswith("/Orvane start options.lnk"))
                    or entry[0] in ("key", "value") and (entry[2].startswith(UNINSTALL + "\\\\") or entry[2] == EVENT_SOURCE))

        status = self.msiexec("/i", self.prefix.windows_path(self.msi))
        check(status == 0, f"install: msiexec exited {status}")
        installed = self.prefix.snapshot()
        self.installed_files(self.tree, installed, "install")
        self.event_source(installed, "install")
        self.program_entry(installed, self.tree, "install")
        self.shortcut(installed, "install")
        self.only(before, installed, "install", ours)

        # talopts register-events, run from the install folder, writes exactly what the package did.
        status = self.prefix.run(INSTALL_FOLDER + "\\talopts.exe", ["register-events"])
        check(status == 0, f"talopts register-events exited {status}")
        self.only(installed, self.prefix.snapshot(), "talopts register-events after the install", lambda entry: False)

        # A repair puts back a program, a value and the Start menu entry that were removed.
        os.remove(os.path.join(self.folder, "talopts.exe"))
        for entry in installed:
            if entry[0] == "file" and entry[1].endswith("/Orvane start options.lnk"):
                os.remove(os.path.join(self.prefix.path, "drive_c", entry[1]))
        status = self.prefix.run("reg", ["delete", "HKLM\\" + EVENT_SOURCE.replace("\\\\", "\\"), "/v", "EventMessageFile", "/f"])
        check(status == 0, f"reg delete exited {status}")
        # The repair as Windows Installer's properties ask for it: every file again, the machine's
        # registry values and the shortcuts (Wine 8's msiexec /f takes no package, only a product code,
        # and does nothing with that).
        status = self.msiexec("/i", self.prefix.windows_path(self.msi), "REINSTALL=ALL", "REINSTALLMODE=amus")
        check(status == 0, f"repair: msiexec exited {status}")
        repaired = self.prefix.snapshot()
        self.shortcut(repaired, "repair")
        # A shortcut holds its target's times, and the repair wrote every file anew.
        self.only(installed, repaired, "repair",
                  lambda entry: installer_record(entry) or entry[0] == "file" and entry[1].endswith("/Orvane start options.lnk")
                  and entry in repaired)

        # The newer release replaces it in place.
        status = self.msiexec("/i", self.prefix.windows_path(self.newer_msi))
        check(status == 0, f"upgrade: msiexec exited {status}")
        upgraded = self.prefix.snapshot()
        self.installed_files(self.newer_tree, upgraded, "upgrade")
        self.event_source(upgraded, "upgrade")
        self.program_entry(upgraded, self.newer_tree, "upgrade")
        self.shortcut(upgraded, "upgrade")
        self.only(repaired, upgraded, "upgrade", ours)

        # The older release is refused over it, and nothing changes.
        status = self.msiexec("/i", self.prefix.windows_path(self.msi))
        check(status == 1603, f"the older release over the newer: msiexec exited {status}, expected 1603")
        self.only(upgraded, self.prefix.snapshot(), "the older release refused", installer_record)

        # The startup scripts find the installed talopts.exe where they look for it by default.
        log = os.path.join(self.prefix.logs, "detect-start-options.log")
        script = os.path.join(self.tree, "startup-scripts", "detect-start-options.cmd")
        environment = dict(self.prefix.environment, TALOPTS_LOG=self.prefix.windows_path(log))
        environment.pop("TALOPTS", None)
        subprocess.call([WINE, "cmd", "/c", self.prefix.windows_path(script)], env=environment,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        subprocess.call([WINESERVER, "-w"], env=self.prefix.environment, timeout=120)
        logged = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
        check("(talopts test: " in logged, f"detect-start-options.cmd did not run the installed talopts: {logged!r}")

        # The removal leaves what was there before the install: Windows Installer's own stores,
        # empty; and Wine's msiexec deletes a key that removing the event source left empty, which
        # on a fresh prefix is the Application log's own (on Windows it holds the system's sources).
        status = self.msiexec("/x", self.prefix.windows_path(self.newer_msi))
        check(status == 0, f"removal: msiexec exited {status}")
        removed = self.prefix.snapshot()
        for entry, (was, now) in sorted(changes(before, removed).items()):
            installer_store = installer_record(entry) and entry[0] in ("key", "folder") and was is None
            emptied_parent = (entry[0] == "key" and now is None and EVENT_SOURCE.startswith(entry[2] + "\\\\")
                              and not any(other[0] == "value" and other[2] == entry[2] for other in before))
            check(installer_store or emptied_parent, f"removal left a difference: {describe(entry)}")


def main(argv):
    commands = {"tables": (tables, 3), "lifecycle": (lambda *a: Lifecycle(*a).run(), 5)}
    return run_checks("check_msi.py", __doc__, commands, argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
