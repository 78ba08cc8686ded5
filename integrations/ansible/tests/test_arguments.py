"""The action plugin's own logic, without a host: talopts' arguments from the task's parameters,
the parameters it refuses before anything runs, and the task's result from talopts' documents."""

import unittest

import engine

engine.load_collection()
from ansible_collections.kalvor.orvane.plugins.action import start_options as plugin  # noqa: E402
from ansible_collections.kalvor.orvane.plugins.modules import start_options as module  # noqa: E402


def params(**given):
    full = {parameter: None for parameter, _, _ in plugin.OPTIONS}
    full.update(word=None, force=False, user=None)
    full.update(given)
    return full


class Arguments(unittest.TestCase):
    CASES = [
        # (name, parameters, check mode, talopts' arguments)
        ("changes", params(services=True, mesh=False), False, ["set", "+services", "-mesh", "--if-needed", "--json"]),
        ("changesInCheckMode", params(services=True, mesh=False), True, ["test", "+services", "-mesh", "--json"]),
        ("optionsInTheTablesOrder", params(restricted_shutdown=True, manual_logon=False, services=True), False,
         ["set", "+services", "-manual-logon", "+restricted-shutdown", "--if-needed", "--json"]),
        ("force", params(restricted_desktop=True, force=True), False,
         ["set", "+restricted-desktop", "--if-needed", "--force", "--json"]),
        ("forceIsNoPartOfTheTest", params(restricted_desktop=True, force=True), True,
         ["test", "+restricted-desktop", "--json"]),
        ("hexWord", params(word="0x203"), False, ["set", "0x203", "--exactly", "--if-needed", "--json"]),
        ("namesAreTheWholeWord", params(word="Services,MESH"), True, ["test", "services,mesh", "--exactly", "--json"]),
        ("none", params(word="none"), False, ["set", "none", "--exactly", "--if-needed", "--json"]),
        ("userByName", params(mesh=True, user="STATION\\kiosk"), False,
         ["set", "+mesh", "--if-needed", "--for-user=STATION\\kiosk", "--json"]),
        ("userBySid", params(word="515", user="S-1-5-21-1-2-3-1001"), True,
         ["test", "515", "--exactly", "--for-user=S-1-5-21-1-2-3-1001", "--json"]),
        # A user whose name begins with a dash is still the user: the flag carries it.
        ("userLikeAFlag", params(mesh=True, user="-x"), True, ["test", "+mesh", "--for-user=-x", "--json"]),
    ]

    def test_arguments(self):
        for name, given, check_mode, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(plugin.talopts_arguments(given, check_mode), expected)

    REFUSED = [
        # (name, parameters, a part of the message)
        ("nothingAsked", params(), "nothing asked"),
        ("wordAndOptions", params(word="0x3", mesh=True), "cannot be combined"),
        ("forceWithAWord", params(word="0x3", force=True), "force is for changes"),
        ("unknownName", params(word="services,desktop"), "not a start-options word"),
        ("emptyName", params(word="services,"), "not a start-options word"),
        ("numberTooLong", params(word="0x123456789"), "is out of range: a start-options word has 32 bits"),
        ("shellInTheWord", params(word="0x3; rm -rf /"), "not a start-options word"),
        ("badSid", params(mesh=True, user="S-1-5-x"), "is not a SID"),
        ("quoteInTheUser", params(mesh=True, user='kiosk" & calc'), "neither a SID nor an account name"),
        ("newlineInTheUser", params(mesh=True, user="kiosk\nx"), "neither a SID nor an account name"),
        ("twoBackslashes", params(mesh=True, user="A\\B\\c"), "neither a SID nor an account name"),
        ("emptyUser", params(mesh=True, user=""), "neither a SID nor an account name"),
    ]

    def sid_with(count):
        return "S-1-5" + "-1000" * count

    # The same refusals as talopts makes, word for word after the parameter's name.
    EXACT = [
        ("bitOfNoOption", params(word="0x800"), "word 0x800 has no option; the options are 0x703"),
        ("optionsAmongItsBits", params(word="0x803"),
         "word 0x803 has bits of no option, 0x800; the options are 0x703: did you mean 0x003 (services, mesh)?"),
        ("everyBit", params(word="0xFFFFFFFF"),
         "word 0xFFFFFFFF has bits of no option, 0xFFFFF8FC; the options are 0x703: did you mean 0x703 (services, "
         "mesh, manual-logon, restricted-desktop, restricted-shutdown)?"),
        ("hexWithout0x", params(word="203"),
         "word 203 (0x0CB) has bits of no option, 0x0C8; the options are 0x703: did you mean 0x203 (services, mesh, "
         "restricted-desktop)?"),
        ("decimalWith0x", params(word="0x515"),
         "word 0x515 has bits of no option, 0x014; the options are 0x703: did you mean 0x203 (services, mesh, "
         "restricted-desktop)?"),
        ("decimalOfNoOption", params(word="2048"), "word 2048 (0x800) has no option; the options are 0x703"),
        ("numberTooLarge", params(word="4294967296"),
         "word '4294967296' is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, 4294967295)"),
        ("sidOfSixteen", params(mesh=True, user=sid_with(16)),
         "user '%s...' (85 characters) is not a SID: a SID has at most 15 sub-authorities after its authority, "
         "this one 16" % sid_with(11)),
        ("sidOfAThousand", params(mesh=True, user=sid_with(1000)),
         "user '%s...' (5005 characters) is not a SID: a SID has at most 15 sub-authorities after its authority, "
         "this one 1000" % sid_with(11)),
        ("subAuthorityBeyond32Bits", params(mesh=True, user="S-1-5-21-4294967296"),
         "user 'S-1-5-21-4294967296' is not a SID: its numbers have 32 bits (at most 4294967295), and '4294967296' is "
         "larger"),
        ("userNameOf21", params(mesh=True, user="abcdefghijklmnopqrstu"),
         "user 'abcdefghijklmnopqrstu' is longer than a user name can be: at most 20 characters, this one 21"),
        ("userNameOf21WithASurrogatePair", params(mesh=True, user="\U0001D11Ecdefghijklmnopqrstu"),
         "user '\U0001D11Ecdefghijklmnopqrstu' is longer than a user name can be: at most 20 characters, this one 21"),
        ("netbiosDomainOf16", params(mesh=True, user="ABCDEFGHIJKLMNOP\\kiosk"),
         "user 'ABCDEFGHIJKLMNOP\\kiosk' names a domain longer than a domain's NetBIOS name can be: at most 15 "
         "characters, this one 16"),
        ("principalNameOf1025", params(mesh=True, user="a" * 1013 + "@example.org"),
         "user '%s...' (1025 characters) is longer than a user principal name can be: at most 1024 characters, this "
         "one 1025" % ("a" * 60)),
    ]

    def test_refused_as_talopts_refuses(self):
        for name, given, message in self.EXACT:
            with self.subTest(name):
                with self.assertRaises(plugin.Invalid) as raised:
                    plugin.talopts_arguments(given, False)
                self.assertEqual(str(raised.exception), message)

    # Within Windows' limits, and talopts' own forms of a word.
    TAKEN = [
        ("sidOfFifteen", params(mesh=True, user=sid_with(15)), "--for-user=" + sid_with(15)),
        ("userNameOf20", params(mesh=True, user="abcdefghijklmnopqrst"), "--for-user=abcdefghijklmnopqrst"),
        ("dnsDomain", params(mesh=True, user="corp.example.org\\front-desk-kiosk-07"),
         "--for-user=corp.example.org\\front-desk-kiosk-07"),
        ("principalName", params(mesh=True, user="front-desk-kiosk-07@corp.example.org"),
         "--for-user=front-desk-kiosk-07@corp.example.org"),
        ("everyOption", params(word="0x703"), "0x703"),
    ]

    def test_taken_within_the_limits(self):
        for name, given, argument in self.TAKEN:
            with self.subTest(name):
                self.assertIn(argument, plugin.talopts_arguments(given, True))

    def test_refused_before_anything_runs(self):
        for name, given, message in self.REFUSED:
            with self.subTest(name):
                with self.assertRaises(plugin.Invalid) as raised:
                    plugin.talopts_arguments(given, False)
                self.assertIn(message, str(raised.exception))


class Host(unittest.TestCase):
    def test_every_windows_host_runs_win_command(self):
        from ansible.plugins.loader import shell_loader
        for shell, runner in (("powershell", "ansible.windows.win_command"), ("cmd", "ansible.windows.win_command"),
                              ("sh", "ansible.builtin.command")):
            with self.subTest(shell):
                self.assertEqual(plugin.runner(shell_loader.get(shell)), runner)

    def test_what_the_host_said_when_talopts_did_not_run(self):
        cases = [
            # Wine's loader, for a program it cannot find, on standard output.
            ({"rc": 1, "stdout": "Application could not be started, or no application associated with the specified "
                                 "file.\r\nShellExecuteEx failed: File not found.\r\n\r\n", "stderr": "",
              "msg": "non-zero return code"},
             "Application could not be started, or no application associated with the specified file. ShellExecuteEx "
             "failed: File not found."),
            ({"rc": 2, "stdout": "", "stderr": "[Errno 2] No such file or directory: b'talopts.exe'\n"},
             "[Errno 2] No such file or directory: b'talopts.exe'"),
            ({"failed": True, "msg": "Exception calling \"SearchPath\": \"Could not locate the following executable "
                                     "talopts.exe\""},
             "Exception calling \"SearchPath\": \"Could not locate the following executable talopts.exe\""),
            ({"rc": 1}, "it printed no JSON document"),
        ]
        for ran, said in cases:
            with self.subTest(said):
                self.assertEqual(plugin.host_said(ran), said)


def reading(hex_word, states, result="OK", diagnostics=()):
    return {"hex": hex_word, "result": result, "diagnostics": list(diagnostics), "states": states}


STATES_BEFORE = {"services": "off", "mesh": "off", "manual-logon": "on", "restricted-desktop": "off",
                 "restricted-shutdown": "off"}
STATES_AFTER = dict(STATES_BEFORE, services="on", mesh="on")


class Outcomes(unittest.TestCase):
    def test_a_set_that_was_made(self):
        document = {
            "command": "set", "changed": True, "result": "ADJUSTED",
            "diagnostics": ["Mesh networking enabled (Orvane is on)"], "talopts_lines": [],
            "in_force": reading("0x00000100", STATES_BEFORE),
            "applied": reading("0x00000103", STATES_AFTER),
            "options": [{"option": name, "before": STATES_BEFORE[name], "to_be": STATES_AFTER[name],
                         "after": STATES_AFTER[name]} for name in plugin.TALOPTS_NAMES],
        }
        outcome = plugin.set_outcome(document)
        self.assertTrue(outcome["changed"])
        self.assertEqual((outcome["word"], outcome["result"]), ("0x00000103", "ADJUSTED"))
        self.assertEqual((outcome["before"], outcome["after"]), (STATES_BEFORE, STATES_AFTER))
        self.assertEqual(outcome["lines"], ["Mesh networking enabled (Orvane is on)"])
        self.assertEqual(plugin.states_text(outcome["after"]).splitlines()[:2], ["services: on", "mesh: on"])

    def test_a_set_that_was_not_needed(self):
        document = {
            "command": "set", "changed": False, "result": None, "diagnostics": [], "talopts_lines": [],
            "in_force": reading("0x00000103", STATES_AFTER, diagnostics=[]), "applied": None,
            "options": [{"option": name, "before": STATES_AFTER[name], "to_be": STATES_AFTER[name], "after": None}
                        for name in plugin.TALOPTS_NAMES],
        }
        outcome = plugin.set_outcome(document)
        self.assertFalse(outcome["changed"])
        self.assertEqual((outcome["word"], outcome["result"]), ("0x00000103", "OK"))
        self.assertEqual(outcome["after"], STATES_AFTER, "nothing read after: as before")

    def test_a_test_in_check_mode(self):
        document = {
            "command": "test", "reading": reading("0x00000100", STATES_BEFORE),
            "differences": [{"option": "services", "state": "off", "asked": "on", "mendable": True},
                            {"option": "mesh", "state": "off", "asked": "on", "mendable": True}],
        }
        outcome = plugin.test_outcome(document)
        self.assertTrue(outcome["changed"])
        self.assertEqual(outcome["after"], STATES_AFTER)
        self.assertEqual([entry["to_be"] for entry in outcome["options"]], ["on", "on", "on", "off", "off"])
        self.assertFalse(plugin.test_outcome(dict(document, differences=[]))["changed"])

    def test_check_mode_foresees_the_refusal(self):
        adjusted = {"reading": reading("0x00000003", STATES_BEFORE, result="ADJUSTED")}
        failed = {"reading": reading("0x00000003", STATES_BEFORE, result="ERROR")}
        fine = {"reading": reading("0x00000003", STATES_BEFORE)}
        self.assertTrue(plugin.would_be_refused(params(mesh=True), adjusted))
        self.assertFalse(plugin.would_be_refused(params(mesh=True, force=True), adjusted))
        self.assertTrue(plugin.would_be_refused(params(mesh=True, force=True), failed))
        self.assertFalse(plugin.would_be_refused(params(word="0x3"), adjusted), "a whole word is applied as given")
        self.assertFalse(plugin.would_be_refused(params(mesh=True), fine))

    def test_the_library_lines_of_a_refusal(self):
        error = {"options": [{"option": "restricted-desktop", "lines": ["Power User Menu and policy settings are inconsistent!"]},
                             {"option": "restricted-shutdown", "lines": ["Power User Menu and policy settings are inconsistent!"]}],
                 "unexplained_lines": ["A line of another version"]}
        self.assertEqual(plugin.library_lines(error),
                         ["Power User Menu and policy settings are inconsistent!", "A line of another version"])


class Documentation(unittest.TestCase):
    def test_every_option_of_the_table_is_a_documented_parameter(self):
        import yaml

        documented = yaml.safe_load(module.DOCUMENTATION)["options"]
        for parameter, name, _ in plugin.OPTIONS:
            with self.subTest(parameter):
                self.assertIn(parameter, plugin.ARGUMENT_SPEC)
                self.assertIn(parameter, documented,
                              "plugins/modules/start_options.py documents no parameter %s for talopts' option %s"
                              % (parameter, name))
                self.assertEqual(documented[parameter].get("type"), "bool")


if __name__ == "__main__":
    unittest.main()
