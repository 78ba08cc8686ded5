"""Wine stations for the tests and the benchmark of the collection: one Wine prefix per station,
each with a wine server of its own, provisioned by the Windows build's provision.exe.

A prefix is made once by wineboot and copied for each station, its system files linked rather
than copied (a copy boots as fast as the original). Every station's server is started persistent, with its output in a file, before
anything runs in the prefix: the prefix's own processes (services.exe and the rest) then start
with their output in files too, and nothing Wine starts holds on to the pipes of the engine, of
this program or of CTest. close() stops every server (wineserver -k), also when a test failed;
an interrupted run leaves them to scripts/test-many-stations.sh and bench/many-stations.sh, which
stop them too (stop_servers_below).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
WINE = Path(os.environ.get("WINE", "/usr/lib/wine/wine64"))
WINESERVER = WINE.parent / "wineserver"
BUILD = Path(os.environ.get("TAL_WINDOWS_BUILD", REPO / "build" / "windows")).resolve()
BIN = BUILD / "bin"
TALOPTS = BIN / "talopts.exe"

# The environment of every Wine process of a station: no debug output, no Mono or Gecko
# installer, no menu entries in the desktop of the machine.
WINE_ENVIRONMENT = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
}


class StationError(RuntimeError):
    pass


# Wine links a profile's folders (Documents and the rest) into HOME: the stations get a home of
# their own, set by Stations.
_home = {}


def _environment(prefix, extra=None):
    environment = dict(os.environ, WINEPREFIX=str(prefix), **WINE_ENVIRONMENT)
    environment.update(_home)
    environment.update(extra or {})
    return environment


def _run(command, prefix, log, timeout=120, environment=None):
    """Runs a command in a prefix with its output in a file; its exit status and output."""
    with open(log, "wb") as output:
        status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                 env=_environment(prefix, environment), timeout=timeout)
    return status, Path(log).read_text(errors="replace")


def windows_path(path):
    """The Windows path under which Wine shows a Unix path (drive Z: is the root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def _link_or_copy(source, destination):
    """A booted prefix holds some 700 MB of system files that nothing changes: each station links
    to them. The registry files, which the wine server rewrites, are copied (the server writes a
    new file and renames it over the old, so a link would part anyway; a copy does not rely on it)."""
    if source.endswith(".reg"):
        return shutil.copy2(source, destination)
    os.link(source, destination)
    return destination


class Station:
    def __init__(self, name, prefix, logs):
        self.name = name
        self.prefix = Path(prefix)
        self.logs = Path(logs)
        self.runs = 0

    def _log(self, what):
        self.runs += 1
        return self.logs / ("%s-%03d-%s.log" % (self.name, self.runs, what))

    def start_server(self):
        status, output = _run([str(WINESERVER), "-p"], self.prefix, self._log("wineserver"))
        if status != 0:
            raise StationError("%s: wineserver -p failed: %s" % (self.name, output))

    def stop_server(self):
        _run([str(WINESERVER), "-k"], self.prefix, self._log("wineserver-k"), timeout=60)

    def run(self, *arguments, timeout=120, environment=None):
        """Runs a Windows program of the station (a path or a name Wine finds), with variables
        added to its environment; its status and output."""
        return _run([str(WINE)] + [str(argument) for argument in arguments], self.prefix,
                    self._log(Path(str(arguments[0])).stem.lower()), timeout, environment)

    def provision(self, *arguments):
        status, output = self.run(BIN / "provision.exe", *arguments)
        if status != 0:
            raise StationError("%s: provision.exe %s failed (%d): %s" % (self.name, " ".join(arguments), status, output))
        return output

    def talopts(self, *arguments):
        """talopts' JSON document and exit status. talopts always prints something: a run that
        printed nothing never ran (Wine now and then loses a process before it runs any code of its
        own), and is started again, twice at most."""
        for _ in range(3):
            status, output = self.run(TALOPTS, *arguments, "--json")
            if output:
                break
        try:
            return json.loads(output), status
        except ValueError:
            raise StationError("%s: talopts %s printed no JSON (%d): %s" % (self.name, " ".join(arguments), status, output))

    def unix_path(self, windows):
        """The file of the prefix that a path on its drive C: names."""
        assert windows[:3].upper() == "C:\\", windows
        return self.prefix / "drive_c" / Path(*windows[3:].split("\\"))

    def listing(self, windows_folder):
        """What a folder of drive C: holds, below it, sorted; None when it does not exist."""
        root = self.unix_path(windows_folder)
        if not root.exists():
            return None
        return sorted(str(path.relative_to(root)) + ("/" if path.is_dir() else "") for path in root.rglob("*"))


class Stations:
    """count stations in work/NAME, made from one booted prefix. Use as a context manager."""

    def __init__(self, work, names):
        self.work = Path(work)
        self.names = list(names)
        self.stations = {}
        self.logs = self.work / "logs"

    def __enter__(self):
        try:
            self._make()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    @property
    def home(self):
        return self.work / "home"

    def __getitem__(self, name):
        return self.stations[name]

    def __iter__(self):
        return iter(self.stations.values())

    def _make(self):
        for tool in (WINE, WINESERVER, TALOPTS, BIN / "provision.exe"):
            if not tool.exists():
                raise StationError("%s is missing (scripts/deps.sh installs Wine; scripts/build.sh builds %s)" % (tool, BUILD))
        shutil.rmtree(self.work, ignore_errors=True)
        self.logs.mkdir(parents=True)
        (self.work / "home").mkdir()
        _home["HOME"] = str(self.work / "home")
        base = Station("base", self.work / "base", self.logs)
        self.stations["base"] = base
        status, output = base.run("wineboot", "-i", timeout=300)
        if status != 0:
            raise StationError("wineboot -i failed (%d): %s" % (status, output))
        # Everything the boot started ends, its registry written out, before the prefix is copied.
        _run([str(WINESERVER), "-w"], base.prefix, self.logs / "base-wait.log", timeout=120)
        del self.stations["base"]
        for name in self.names:
            station = Station(name, self.work / name, self.logs)
            shutil.copytree(base.prefix, station.prefix, symlinks=True, copy_function=_link_or_copy)
            self.stations[name] = station
            station.start_server()
        shutil.rmtree(base.prefix, ignore_errors=True)

    def provision(self, arguments_of):
        """Provisions every station at once: arguments_of(station) are provision.exe's arguments."""
        processes = []
        for station in self:
            log = station._log("provision")
            output = open(log, "wb")
            process = subprocess.Popen([str(WINE), str(BIN / "provision.exe")] + list(arguments_of(station)),
                                       stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                       env=_environment(station.prefix))
            processes.append((station, process, output, log))
        failures = []
        for station, process, output, log in processes:
            status = process.wait(timeout=180)
            output.close()
            if status != 0:
                failures.append("%s (%d): %s" % (station.name, status, Path(log).read_text(errors="replace")))
        if failures:
            raise StationError("provision.exe failed on " + "; ".join(failures))

    def close(self):
        for station in list(self.stations.values()):
            try:
                station.stop_server()
            except Exception:  # every server is stopped, whatever one of them did
                pass


def scratch_folder(name):
    """A folder for a run's stations: STATIONS_WORK, or one of the build's."""
    base = os.environ.get("STATIONS_WORK")
    if base:
        return Path(base) / name
    return Path(tempfile.gettempdir()) / ("tal-%s-%d" % (name, os.getpid()))


def stop_servers_below(base):
    """Stops the wine server of every station made below base, in any run's folder: what a run
    that was interrupted before close() left running."""
    for prefix in sorted(Path(base).glob("*/stations/*/")):
        if not (prefix / "drive_c").is_dir():
            continue
        try:
            subprocess.call([str(WINESERVER), "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=_environment(prefix), timeout=60)
        except (OSError, subprocess.TimeoutExpired):  # every server is tried, whatever one did
            pass


if __name__ == "__main__":
    # "stations.py stop FOLDER", for the scripts that run the stations' tests and benchmark.
    if len(sys.argv) != 3 or sys.argv[1] != "stop":
        sys.exit("usage: stations.py stop FOLDER")
    stop_servers_below(sys.argv[2])
