"""ansible-playbook, Debian's, run on an inventory of Wine stations with the local connection,
and what it says of each host, read through its json callback."""

import json
import os
import subprocess
import time
from pathlib import Path

import stations as wine

# Where the collection is installed: the folder that TAL_ANSIBLE_COLLECTIONS names (an
# ansible-galaxy collection install -p), else the sources.
COLLECTIONS = Path(os.environ.get("TAL_ANSIBLE_COLLECTIONS") or wine.REPO / "integrations" / "ansible")
PLAYS = Path(__file__).resolve().parent / "plays"


def load_collection():
    """Lets this process import the collection as the engine loads it (its plugins import its
    module_utils): from ansible_collections.kalvor.orvane... after this call."""
    from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder
    _AnsibleCollectionFinder(paths=[str(COLLECTIONS)])._install()


def inventory(path, hosts):
    """Writes an inventory of hosts {name: {variable: value}} (every host in the group stations)
    and gives its path. Each host runs with the local connection, in the Wine prefix of its own."""
    document = {"all": {"children": {"stations": {"hosts": hosts}}}}
    Path(path).write_text(json.dumps(document, indent=2))
    return Path(path)


def station_host(station, **variables):
    """The host variables of a Wine station: its prefix, and talopts run by the Wine loader."""
    environment = dict(wine.WINE_ENVIRONMENT, WINEPREFIX=str(station.prefix), **wine._home)
    host = dict(
        ansible_connection="local",
        ansible_python_interpreter="/usr/bin/python3",
        wine_environment=environment,
        kalvor_orvane_talopts=str(wine.TALOPTS),
        kalvor_orvane_talopts_command=[str(wine.WINE)])
    host.update(variables)
    return host


class Run:
    """One ansible-playbook run: its exit status, each host's result of each task, the stats."""

    def __init__(self, status, document, seconds, output):
        self.status = status
        self.document = document
        self.seconds = seconds
        self.output = output

    @property
    def stats(self):
        return self.document["stats"]

    def results(self, task=0):
        """{host: result} of the play's task-th task."""
        return {host: result for host, result in self.document["plays"][0]["tasks"][task]["hosts"].items()}

    def tasks(self):
        return self.document["plays"][0]["tasks"]

    def changed_hosts(self):
        return sorted(host for host, stats in self.stats.items() if stats.get("changed", 0) > 0)

    def failed_hosts(self):
        return sorted(host for host, stats in self.stats.items() if stats.get("failures", 0) > 0)


def playbook(work, inventory_path, play, extra=None, forks=4, check=False, diff=False, limit=None, timeout=600):
    """Runs a play of tests/plays with extra variables (a dict, handed over as JSON so that true
    and false stay booleans). The engine's own temporary files and configuration are the run's."""
    work = Path(work)
    config = work / "ansible.cfg"
    config.write_text("[defaults]\nhost_key_checking = False\nretry_files_enabled = False\n"
                      "local_tmp = %s\nremote_tmp = %s\n" % (work / "ansible-local", work / "ansible-remote"))
    environment = dict(os.environ, ANSIBLE_CONFIG=str(config), ANSIBLE_COLLECTIONS_PATH=str(COLLECTIONS),
                       ANSIBLE_STDOUT_CALLBACK="json", ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0")
    command = ["ansible-playbook", "-i", str(inventory_path), str(PLAYS / play), "--forks", str(forks)]
    if extra:
        command += ["--extra-vars", json.dumps(extra)]
    if check:
        command.append("--check")
    if diff:
        command.append("--diff")
    if limit:
        command += ["--limit", limit]
    out = work / "ansible-playbook.out"
    err = work / "ansible-playbook.err"
    started = time.monotonic()
    with open(out, "wb") as stdout, open(err, "wb") as stderr:
        status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, env=environment,
                                 timeout=timeout)
    seconds = time.monotonic() - started
    text = out.read_text(errors="replace")
    try:
        document = json.loads(text)
    except ValueError:
        raise AssertionError("ansible-playbook printed no JSON (status %d):\n%s\n%s"
                             % (status, text, err.read_text(errors="replace")))
    return Run(status, document, seconds, text + err.read_text(errors="replace"))
