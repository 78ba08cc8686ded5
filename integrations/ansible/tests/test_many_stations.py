"""The collection run by the real engine on Wine stations, and the startup-script pair run by
Wine's cmd.exe: every change read back from the stations themselves.

Stations (each a Wine prefix of its own, with a wine server of its own):
  station1..station4  the caller's own desktop, as a station whose user is the account talopts
                      runs as
  kiosk               a second profile (its hive loaded, as for a user who is logged on: Wine
                      writes a hive it unloads back to no file), which the task reaches through
                      user
  missing             a host whose talopts is not where the task says
  unfound             a host, in missing's prefix, whose talopts is not on its search path
  scripts             the startup scripts' station, with a second profile too
All start as 0x100 (services and mesh networking off, manual logon, the open desktop).
"""

import getpass
import re
import shutil
import unittest

import engine
import stations as wine

engine.load_collection()
from ansible_collections.kalvor.orvane.plugins.module_utils.talopts_tables import EXIT_STATUSES  # noqa: E402

KIOSK_SID = "S-1-5-21-4000-5000-6000-1001"
PLAIN = ["station1", "station2", "station3", "station4"]
STATIONS = PLAIN + ["kiosk"]
MESH_LINE = "Mesh networking enabled (Orvane is on)"
MENU_LINE = "Power User Menu and policy settings are inconsistent!"

pool = None
work = None


def own_windows_folder():
    """The folder of the prefix user's menu folders (Wine's user is the Unix account)."""
    return "C:\\users\\%s\\AppData\\Local\\Microsoft\\Windows" % getpass.getuser()


def profile_windows_folder(name):
    return "C:\\users\\%s\\AppData\\Local\\Microsoft\\Windows" % name


def menus(station, folder):
    return {leaf: station.listing(folder + "\\" + leaf) for leaf in ("WinX", "WinX.TalBak")}


def reading(station, *arguments):
    document, status = station.talopts("get", *arguments)
    assert status == document["exit_status"], document
    return document


def snapshot(station):
    """Everything the task could change on a station, read from the station itself: the reading of
    the caller's own desktop and the menu folders on disk; for the kiosk, the second profile's too."""
    state = {"own": reading(station), "own_menus": menus(station, own_windows_folder())}
    if station.name == "kiosk" or station.name == "scripts":
        state["user"] = reading(station, "--for-user", KIOSK_SID)
        state["user_menus"] = menus(station, profile_windows_folder("kiosk"))
    return state


def hidden(menu_folders):
    """The menu set aside, as the restricted desktop keeps it."""
    return not menu_folders["WinX"] and bool(menu_folders["WinX.TalBak"])


def shown(menu_folders):
    return bool(menu_folders["WinX"]) and menu_folders["WinX.TalBak"] is None


def lost_by_wine(line):
    """Whether a startup script's line, "... (talopts test: 1, set: 0, test: 0)", records a status
    that talopts never gives: cmd's own, for a talopts that Wine lost before it ran."""
    statuses = re.findall(r"\b(?:test|set): (-?\d+)", line)
    return any(int(status) not in EXIT_STATUSES.values() for status in statuses)


def setUpModule():
    global pool, work
    work = wine.scratch_folder("many-stations")
    pool = wine.Stations(work / "stations", STATIONS + ["missing", "scripts"]).__enter__()
    try:
        second = ["--profile", KIOSK_SID, "--profile-name", "kiosk", "--load-profile", "1"]
        pool.provision(lambda station: ["--word", "0x100"] + (second if station.name in ("kiosk", "scripts") else []))
    except BaseException:
        pool.close()
        raise


def tearDownModule():
    if pool is not None:
        pool.close()


class Play(unittest.TestCase):
    """The same task on every station at once, with forks enough for all of them."""

    @classmethod
    def setUpClass(cls):
        hosts = {name: engine.station_host(pool[name]) for name in STATIONS}
        hosts["kiosk"]["station_user"] = KIOSK_SID
        hosts["missing"] = engine.station_host(pool["missing"], kalvor_orvane_talopts=str(work / "nowhere" / "talopts.exe"))
        hosts["unfound"] = engine.station_host(pool["missing"], kalvor_orvane_talopts="talopts.exe")
        cls.inventory = engine.inventory(work / "inventory.json", hosts)
        cls.request = dict(services=True, manual_logon=False, restricted_desktop=True)

    def play(self, extra, **flags):
        flags.setdefault("forks", len(STATIONS))
        flags.setdefault("limit", "all:!missing:!unfound")
        return engine.playbook(work, self.inventory, "start_options.yml", extra, **flags)

    def test_1_first_run_changes_every_station(self):
        run = self.play(self.request, diff=True)
        self.assertEqual(run.status, 0, run.output)
        self.assertEqual(run.changed_hosts(), sorted(STATIONS))
        for host, result in run.results().items():
            with self.subTest(host=host):
                self.assertTrue(result["changed"])
                self.assertEqual(result["talopts"]["command"], "set")
                # The services bring mesh networking with them: the rules corrected the request.
                self.assertEqual(result["result"], "ADJUSTED")
                self.assertIn(MESH_LINE, result["lines"])
                self.assertEqual(result["word"], "0x00000203")
                self.assertIn("restricted-desktop: off\n", result["diff"]["before"])
                self.assertIn("restricted-desktop: on\n", result["diff"]["after"])
                self.assertIn("services: off\n", result["diff"]["before"])
                self.assertIn("services: on\n", result["diff"]["after"])
        for name in PLAIN:
            with self.subTest(station=name):
                state = snapshot(pool[name])
                self.assertEqual((state["own"]["hex"], state["own"]["result"]), ("0x00000203", "OK"))
                self.assertTrue(hidden(state["own_menus"]), state["own_menus"])
        # The kiosk's task named its user: their desktop is restricted, the caller's own is not.
        kiosk = snapshot(pool["kiosk"])
        self.assertEqual((kiosk["user"]["hex"], kiosk["user"]["result"]), ("0x00000203", "OK"))
        self.assertTrue(hidden(kiosk["user_menus"]), kiosk["user_menus"])
        self.assertEqual(kiosk["user"]["station"]["desktop_user"]["sid"], KIOSK_SID)
        self.assertEqual(kiosk["own"]["states"]["restricted-desktop"], "off")
        self.assertEqual(kiosk["own"]["hex"], "0x00000003", "the machine-wide options are the station's")
        self.assertTrue(shown(kiosk["own_menus"]), kiosk["own_menus"])
        self.assertEqual(run.results()["kiosk"]["desktop_user"]["sid"], KIOSK_SID)

    def test_2_second_run_changes_nothing(self):
        before = {name: snapshot(pool[name]) for name in STATIONS}
        run = self.play(self.request)
        self.assertEqual(run.status, 0, run.output)
        self.assertEqual(run.changed_hosts(), [])
        for host, result in run.results().items():
            with self.subTest(host=host):
                self.assertFalse(result["changed"])
                self.assertFalse(result["talopts"]["changed"], "the library was not called")
                self.assertEqual(result["word"], "0x00000203")
        self.assertEqual({name: snapshot(pool[name]) for name in STATIONS}, before)
        # The kiosk's user is logged on, so the second run finds the first one's policies in their hive.
        status, output = pool["kiosk"].run("reg", "query", "HKU\\" + KIOSK_SID)
        self.assertEqual(status, 0, "the kiosk's hive is loaded: " + output)
        self.assertFalse(run.results()["kiosk"]["changed"])

    def test_3_check_mode_writes_nothing_and_shows_the_diff(self):
        before = {name: snapshot(pool[name]) for name in STATIONS}
        run = self.play(dict(restricted_shutdown=True), check=True, diff=True)
        self.assertEqual(run.status, 0, run.output)
        self.assertEqual(run.changed_hosts(), sorted(STATIONS), "each station would change")
        for host, result in run.results().items():
            with self.subTest(host=host):
                self.assertEqual(result["talopts"]["command"], "test")
                self.assertEqual(result["diff"]["before"].splitlines()[-1], "restricted-shutdown: off")
                self.assertEqual(result["diff"]["after"].splitlines()[-1], "restricted-shutdown: on")
                self.assertIn("restricted-desktop: on\n", result["diff"]["after"], "what is asked for alone changes")
        self.assertEqual({name: snapshot(pool[name]) for name in STATIONS}, before, "check mode wrote something")

    def test_4_refusal_and_missing_talopts_fail_those_hosts_alone(self):
        # station4's menu put back under restricted policies: its reading is ADJUSTED, and a
        # change of single options is refused there.
        folder = pool["station4"].unix_path(own_windows_folder())
        shutil.rmtree(folder / "WinX")
        (folder / "WinX.TalBak").rename(folder / "WinX")
        refusing = snapshot(pool["station4"])
        self.assertEqual(refusing["own"]["result"], "ADJUSTED")

        run = self.play(dict(restricted_shutdown=True), forks=len(STATIONS) + 2, limit="all")
        self.assertNotEqual(run.status, 0)
        self.assertEqual(run.failed_hosts(), ["missing", "station4", "unfound"])
        self.assertEqual(run.changed_hosts(), sorted(["kiosk", "station1", "station2", "station3"]))
        results = run.results()
        self.assertEqual(results["station4"]["exit_status"], 4)
        self.assertIn("read as ADJUSTED", results["station4"]["msg"])
        self.assertIn(MENU_LINE, results["station4"]["lines"])
        self.assertIn("nothing was written", results["station4"]["msg"])
        # What the host said: Wine's loader, for a path that is not there and for a name its search
        # path does not find.
        self.assertEqual(results["missing"]["msg"], "talopts could not be run at %r on this host (exit status 53): wine: "
                         "failed to open \"%s\": c0000135" % ((str(work / "nowhere" / "talopts.exe"),) * 2))
        self.assertEqual(results["unfound"]["msg"], "talopts could not be run at 'talopts.exe' on this host (exit status "
                         "1): Application could not be started, or no application associated with the specified file. "
                         "ShellExecuteEx failed: File not found.")
        for host in ("missing", "unfound", "station4"):
            self.assertNotIn("exception", results[host], "a plain failure")
        self.assertEqual(snapshot(pool["station4"]), refusing, "the refused station is unchanged")
        for name in ("station1", "station2", "station3"):
            self.assertEqual(reading(pool[name])["states"]["restricted-shutdown"], "on")

    def test_5_mistakes_fail_plainly_before_anything_runs(self):
        before = snapshot(pool["station1"])
        # (what is asked, check mode, the message)
        cases = [
            (dict(word="0x800"), False, "word 0x800 has no option; the options are 0x703"),
            (dict(word="0x800"), True, "word 0x800 has no option; the options are 0x703"),
            (dict(word="203"), False, "word 203 (0x0CB) has bits of no option, 0x0C8; the options are 0x703: did you "
                                      "mean 0x203 (services, mesh, restricted-desktop)?"),
            (dict(mesh=True, station_user="S-1-5" + "-1000" * 16), False,
             "user '%s...' (85 characters) is not a SID: a SID has at most 15 sub-authorities after its authority, this "
             "one 16" % ("S-1-5" + "-1000" * 11)),
            # The engine's own check of the parameters, whose list of booleans comes in any order.
            (dict(services="maybe"), False, "argument 'services' is of type <class 'str'> and we were unable to convert "
                                            "to bool: The value 'maybe' is not a valid boolean."),
        ]
        for extra, check, message in cases:
            with self.subTest(extra=extra, check=check):
                run = self.play(extra, check=check, diff=True, limit="station1")
                self.assertEqual(run.failed_hosts(), ["station1"])
                result = run.results()["station1"]
                self.assertEqual(result["msg"][:len(message)] if "services" in extra else result["msg"], message)
                self.assertNotIn("exception", result, "a plain failure, without an exception's text")
                self.assertNotIn("diff", result)
                self.assertNotIn("command", result, "nothing ran on the host")
        self.assertEqual(snapshot(pool["station1"]), before)


class StartupScripts(unittest.TestCase):
    """The detection and remediation pair under Wine's cmd.exe, on a station of its own."""

    SCRIPTS = wine.REPO / "integrations" / "startup-scripts"

    def run_script(self, step, before, **variables):
        """Runs a step on the station whose snapshot is before; its exit status, the line it
        added to the log and the station's snapshot after it.

        Now and then Wine loses a process before it runs any code of its own. A run whose line
        records a status talopts never gives (cmd's own, for a talopts that never ran) tells
        nothing of the scripts; when the station is as it was before the run, it is run again
        (twice at most), and the line of the run that counts is the last."""
        station = pool["scripts"]
        environment = dict(TALOPTS=wine.windows_path(wine.TALOPTS), TALOPTS_WORD="0x00000203",
                           TALOPTS_LOG=wine.windows_path(self.log))
        environment.update(variables)
        script = wine.windows_path(self.SCRIPTS / ("%s-start-options.cmd" % step))
        for _ in range(3):
            written = len(self.log_lines())
            status, output = station.run("cmd", "/c", script, environment=environment)
            self.assertEqual(output, "", "the scripts print nothing; the log says what happened")
            lines = self.log_lines()[written:]
            self.assertEqual(len(lines), 1, "one line a run: %s" % lines)
            after = snapshot(station)
            if not lost_by_wine(lines[0]) or after != before:
                break
        return status, lines[0], after

    def log_lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def setUp(self):
        self.log = work / ("%s.log" % self._testMethodName)
        if self.log.exists():
            self.log.unlink()

    def test_1_remediation_twice_changes_the_station_once(self):
        station = pool["scripts"]
        # (step, exit status, what the run's log line ends in)
        steps = [
            ("detect", 1, "differs (talopts test: 1)"),
            ("remediate", 0, "remediated (talopts test: 1, set: 0, test: 0)"),
            ("remediate", 0, "compliant, nothing changed (talopts test: 0)"),
            ("detect", 0, "compliant (talopts test: 0)"),
        ]
        states = [snapshot(station)]  # the station before the first run, then after each
        for number, (step, status, ending) in enumerate(steps, 1):
            with self.subTest(run=number, step=step):
                ran, line, after = self.run_script(step, states[-1])
                self.assertEqual((ran, line[-len(ending):]), (status, ending), line)
                self.assertIn(" %s word=\"0x00000203\" " % step, line)
            states.append(after)
        self.assertEqual(states[1], states[0], "the detection changed something")
        self.assertEqual((states[2]["own"]["hex"], states[2]["own"]["result"]), ("0x00000203", "OK"))
        self.assertTrue(hidden(states[2]["own_menus"]))
        self.assertEqual(states[3], states[2], "the second remediation changed something")
        self.assertEqual(states[4], states[2])

    def test_2_remediation_for_the_station_user(self):
        station = pool["scripts"]
        before = snapshot(station)
        after = before
        lines = []
        for step, status in (("remediate", 0), ("remediate", 0), ("detect", 0)):
            ran, line, after = self.run_script(step, after, TALOPTS_USER=KIOSK_SID)
            self.assertEqual(ran, status, line)
            lines.append(line)
        self.assertIn('user="%s" remediated' % KIOSK_SID, lines[0])
        self.assertIn('user="%s" compliant, nothing changed' % KIOSK_SID, lines[1])
        # The first test left the caller's own desktop restricted; the user's was still open.
        self.assertTrue(shown(before["user_menus"]), before["user_menus"])
        self.assertEqual(after["user"]["hex"], "0x00000203")
        self.assertTrue(hidden(after["user_menus"]))
        self.assertEqual(after["own"], before["own"], "the caller's own desktop is left as it was")
        self.assertEqual(after["own_menus"], before["own_menus"])

    def test_3_missing_talopts_is_an_error_for_both(self):
        before = snapshot(pool["scripts"])
        missing = wine.windows_path(work / "nowhere" / "talopts.exe")
        for step, ending in (("detect", "cannot tell: no talopts at "), ("remediate", "failed: no talopts at ")):
            with self.subTest(step=step):
                ran, line, after = self.run_script(step, before, TALOPTS=missing)
                self.assertEqual(ran, 2, line)
                self.assertTrue(line.endswith(ending + missing), line)
                self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()
