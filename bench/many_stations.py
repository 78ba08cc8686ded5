"""The collection against the per-value way, side by side in one run on the same Wine stations.

Both put each station from 0x100 (services and mesh networking off, manual logon, the open
desktop with its menu) into 0x003 (services and mesh networking on, automatic logon, the same
desktop), which is all values: the per-value way has no command for the menu folder.
  collection  the play of integrations/ansible/tests/plays/start_options.yml with word 0x003:
              one task, one talopts command per station
  per value   a play of one ansible.builtin.command task per service ("sc config NAME start=
              TYPE", by sc_config.exe since Wine's sc.exe has no config) and per registry value
              ("reg add"), made from the library's tables by per_value_plan.exe
Each way: the first run (from 0x100) and the second (nothing left to do), every station read
back through talopts after each. The stations are provisioned afresh before each first run.

  many_stations.py [--stations N] [--rounds R] [--forks F]
"""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "integrations" / "ansible" / "tests"))
import engine  # noqa: E402
import stations as wine  # noqa: E402

START, TARGET = "0x100", "0x00000003"


def per_value_play(work, station):
    """The per-value play, one task per command, as an administrator would write it."""
    status, output = station.run(wine.BIN / "per_value_plan.exe", "0x003")
    if status != 0:
        raise SystemExit("per_value_plan.exe failed: " + output)
    commands = json.loads(output)
    programs = {"sc_config": str(wine.BIN / "sc_config.exe"), "reg": "reg"}
    tasks = []
    for command in commands:
        argv = [str(wine.WINE), programs[command[0]]] + command[1:]
        # "sc config Brenmoor", "reg add HKCU\...\Explorer NoRun"
        what = command[2:3] if command[0] == "sc_config" else command[2:3] + command[4:5]
        name = " ".join(["sc config" if command[0] == "sc_config" else "reg add"] + what)
        tasks.append({"name": name, "ansible.builtin.command": {"argv": argv}})
    play = [{"name": "Start options one value at a time", "hosts": "all", "gather_facts": False,
             "environment": "{{ wine_environment }}", "tasks": tasks}]
    path = Path(work) / "per_value.yml"
    path.write_text(json.dumps(play, indent=2))
    return path, len(commands)


def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
    wine_version = subprocess.run([str(wine.WINE), "--version"], capture_output=True, text=True).stdout.strip()
    ansible_version = subprocess.run(["ansible-playbook", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return "%d cores, %s, load average %s, %s, %s, Python %s" % (
        os.cpu_count(), cpu, " ".join(open("/proc/loadavg").read().split()[:3]), wine_version, ansible_version,
        platform.python_version())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stations", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--forks", type=int, default=0, help="default: one per station")
    arguments = parser.parse_args()
    forks = arguments.forks or arguments.stations
    work = wine.scratch_folder("bench-many-stations")
    names = ["station%d" % (i + 1) for i in range(arguments.stations)]
    print("machine: " + machine())
    print("stations: %d, forks: %d, rounds: %d" % (arguments.stations, forks, arguments.rounds))
    figures = {}
    with wine.Stations(work / "stations", names) as pool:
        inventory = engine.inventory(work / "inventory.json", {name: engine.station_host(pool[name]) for name in names})
        plays = {"collection": (Path("start_options.yml"), {"word": "0x003"}, 1)}
        per_value, commands = per_value_play(work, pool[names[0]])
        plays["per value"] = (per_value, None, commands)
        for round_number in range(1, arguments.rounds + 1):
            for way, (play, extra, commands_per_station) in plays.items():
                pool.provision(lambda station: ["--word", START])
                for run_name in ("first", "second"):
                    run = engine.playbook(work, inventory, str(play), extra, forks=forks)
                    if run.status != 0:
                        raise SystemExit("%s, %s run failed:\n%s" % (way, run_name, run.output))
                    tasks = run.tasks()
                    ran = {name: sum(1 for task in tasks if name in task["hosts"]) for name in names}
                    changed = {name: sum(1 for task in tasks if task["hosts"].get(name, {}).get("changed")) for name in names}
                    for station in pool:
                        document, _ = station.talopts("get")
                        if (document["hex"], document["result"]) != (TARGET, "OK"):
                            raise SystemExit("%s, %s run: %s reads %s %s" % (way, run_name, station.name, document["hex"],
                                                                              document["result"]))
                    assert set(ran.values()) == {commands_per_station}, ran
                    figures.setdefault((way, run_name), []).append((run.seconds, changed[names[0]]))
                    print("round %d, %-10s %-6s run: %6.2f s for %d stations, %d commands and %d changed a station"
                          % (round_number, way, run_name, run.seconds, len(names), commands_per_station,
                             changed[names[0]]))
    print()
    print("| Way | Run | Wall time, median of %d (min-max), %d stations at once | Per station | Commands per station | Changed per station |"
          % (arguments.rounds, len(names)))
    print("|---|---|---|---|---|---|")
    medians = {}
    for (way, run_name), values in figures.items():
        seconds = [value[0] for value in values]
        medians[(way, run_name)] = statistics.median(seconds)
        print("| %s | %s | %.1f s (%.1f-%.1f) | %.2f s | %d | %d |" % (
            way, run_name, statistics.median(seconds), min(seconds), max(seconds),
            statistics.median(seconds) / len(names), plays[way][2], values[0][1]))
    for run_name in ("first", "second"):
        print("per value / collection, %s run: %.1f" % (run_name, medians[("per value", run_name)] / medians[("collection", run_name)]))


if __name__ == "__main__":
    main()
