# -*- coding: utf-8 -*-
# kalvor.orvane.start_options: builds talopts' arguments from the task's parameters, runs talopts
# on the host (ansible.windows.win_command on Windows, ansible.builtin.command elsewhere), and
# makes the task's result from the JSON document talopts prints. The documentation is in
# plugins/modules/start_options.py.

from __future__ import annotations

import contextlib
import json
import re

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

# The task's parameter of each option and talopts' name for it, in the order of the library's
# option table.
OPTIONS = (
    ("services", "services"),
    ("mesh", "mesh"),
    ("manual_logon", "manual-logon"),
    ("restricted_desktop", "restricted-desktop"),
    ("restricted_shutdown", "restricted-shutdown"),
)
TALOPTS_NAMES = tuple(name for _, name in OPTIONS)

ARGUMENT_SPEC = dict(
    {parameter: dict(type="bool") for parameter, _ in OPTIONS},
    word=dict(type="str"),
    force=dict(type="bool", default=False),
    user=dict(type="str"),
    talopts=dict(type="str"),
    talopts_command=dict(type="list", elements="str"),
)

# The host variables that stand in for talopts and talopts_command when a task leaves them out.
TALOPTS_VARIABLE = "kalvor_orvane_talopts"
TALOPTS_COMMAND_VARIABLE = "kalvor_orvane_talopts_command"
DEFAULT_TALOPTS = r"C:\Program Files\Kalvor\Orvane\talopts.exe"

# What talopts takes, checked here first so that a mistake fails before anything runs on the
# host (talopts checks again). A word: a hex or decimal number, "none", or option names.
_NUMBER = re.compile(r"^(0[xX][0-9A-Fa-f]{1,8}|[0-9]{1,10})$")
# A user: a SID, or an account name (user, DOMAIN\user, user@domain) without the characters no
# account name has.
_SID = re.compile(r"^[Ss]-1-[0-9]+(-[0-9]+)+$")
_NEVER_IN_NAMES = set('"/[]:;|=,+*?<>')

# talopts' exit statuses.
STATUS_OK, STATUS_ADJUSTED, STATUS_ERROR, STATUS_USAGE, STATUS_REFUSED = 0, 1, 2, 3, 4


class Invalid(ValueError):
    """A parameter talopts would not take."""


def check_word(word):
    text = word.strip()
    if _NUMBER.match(text) or text.lower() == "none":
        return text
    names = text.lower().split(",")
    unknown = [name for name in names if name not in TALOPTS_NAMES]
    if not text or unknown:
        raise Invalid(
            "word %r is not a start-options word: give a hex or decimal number, none, or option names "
            "joined by commas (%s)" % (word, ", ".join(TALOPTS_NAMES)))
    return ",".join(names)


def check_user(user):
    if _SID.match(user):
        return user
    if user.startswith(("S-", "s-")):
        raise Invalid("user %r is not a SID: S-1- and numbers joined by dashes" % user)
    bad = (not user or len(user) > 256 or user != user.strip() or user.count("\\") > 1
           or user.startswith("\\") or user.endswith("\\")
           or any(ord(c) < 0x20 or ord(c) == 0x7F or c in _NEVER_IN_NAMES for c in user))
    if bad:
        raise Invalid("user %r is neither a SID nor an account name (user, DOMAIN\\user, user@domain)" % user)
    return user


def talopts_arguments(params, check_mode):
    """talopts' arguments for the task: `set ... --if-needed --json`, or `test ... --json` in check mode."""
    changes = [(name, params[parameter]) for parameter, name in OPTIONS if params.get(parameter) is not None]
    word = params.get("word")
    if word is not None and changes:
        raise Invalid("word cannot be combined with the option parameters (%s)"
                      % ", ".join(parameter for parameter, _ in OPTIONS if params.get(parameter) is not None))
    if word is None and not changes:
        raise Invalid("nothing asked: give word, or at least one of %s" % ", ".join(p for p, _ in OPTIONS))
    if word is not None and params.get("force"):
        raise Invalid("force is for changes of single options; a whole word is applied as given")

    arguments = ["test" if check_mode else "set"]
    if word is not None:
        # Option names in a word are the whole word, every other option off.
        arguments += [check_word(word), "--exactly"]
    else:
        arguments += [("+" if on else "-") + name for name, on in changes]
    if not check_mode:
        arguments.append("--if-needed")
        if params.get("force"):
            arguments.append("--force")
    if params.get("user") is not None:
        arguments.append("--for-user=" + check_user(params["user"]))
    arguments.append("--json")
    return arguments


def states_text(states):
    return "".join("%s: %s\n" % (name, states[name]) for name in TALOPTS_NAMES if name in states)


def library_lines(error):
    """The library's lines of a refusal: those about each option that could not be read, then the others."""
    lines = []
    for option in error.get("options", []):
        lines += [line for line in option.get("lines", []) if line not in lines]
    return lines + [line for line in error.get("unexplained_lines", []) if line not in lines]


def set_outcome(document):
    """changed, the word and result after, and each option before and after, of a `set` document."""
    applied = document.get("applied")
    after_reading = applied if applied is not None else document["in_force"]
    before = {entry["option"]: entry["before"] for entry in document["options"]}
    after = {entry["option"]: (entry["after"] if entry["after"] is not None else entry["before"])
             for entry in document["options"]}
    lines = document["diagnostics"] if document["changed"] else document["in_force"]["diagnostics"]
    return dict(
        changed=document["changed"],
        word=after_reading["hex"],
        result=document["result"] if document["changed"] else after_reading["result"],
        before=before,
        after=after,
        options=document["options"],
        lines=lines,
        talopts_lines=document.get("talopts_lines", []),
    )


def test_outcome(document):
    """The same of a `test` document: what a set would do, from the differences."""
    reading = document["reading"]
    before = dict(reading["states"])
    asked = {difference["option"]: difference["asked"] for difference in document["differences"]}
    after = dict(before, **asked)
    options = [dict(option=name, before=before[name], to_be=asked.get(name, before[name]), after=after[name])
               for name in TALOPTS_NAMES if name in before]
    return dict(
        changed=bool(document["differences"]),
        word=reading["hex"],
        result=reading["result"],
        before=before,
        after=after,
        options=options,
        lines=reading["diagnostics"],
        talopts_lines=[],
    )


def would_be_refused(params, document):
    """Check mode's word on a change that the set would refuse: changes on a reading that is not OK."""
    if params.get("word") is not None:
        return False
    result = document["reading"]["result"]
    if result == "OK":
        return False
    return not (params.get("force") and result == "ADJUSTED")


@contextlib.contextmanager
def check_mode_off(task):
    """`talopts test` writes nothing, so it runs in check mode too, where command modules skip."""
    saved = task.check_mode
    task.check_mode = False
    try:
        yield
    finally:
        task.check_mode = saved


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _requires_connection = True
    _supports_check_mode = True
    _supports_async = False

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        result = super().run(tmp, task_vars)
        del tmp
        _, params = self.validate_argument_spec(argument_spec=ARGUMENT_SPEC)
        check_mode = bool(self._task.check_mode)
        try:
            arguments = talopts_arguments(params, check_mode)
        except Invalid as error:
            raise AnsibleActionFail(str(error))

        talopts = params.get("talopts") or self._host_variable(task_vars, TALOPTS_VARIABLE) or DEFAULT_TALOPTS
        prefix = params.get("talopts_command")
        if prefix is None:
            prefix = self._host_variable(task_vars, TALOPTS_COMMAND_VARIABLE) or []
        if not isinstance(prefix, list) or not all(isinstance(part, str) for part in prefix):
            raise AnsibleActionFail("talopts_command must be a list of strings")
        command = list(prefix) + [str(talopts)] + arguments
        result["command"] = command

        ran = self._run_on_host(command, task_vars)
        document = self._document(ran)
        if document is None:
            detail = (ran.get("stderr") or ran.get("msg") or "").strip()
            result.update(
                failed=True, changed=False, rc=ran.get("rc"),
                msg="talopts could not be run at %r on this host (%s): %s"
                    % (str(talopts), "exit status %s" % ran.get("rc"), detail or "it printed no JSON document"))
            return result
        return self._outcome(result, params, check_mode, document)

    def _host_variable(self, task_vars, name):
        value = task_vars.get(name)
        return self._templar.template(value) if value is not None else None

    def _run_on_host(self, command, task_vars):
        if self._connection._shell.SHELL_FAMILY == "powershell":
            module = "ansible.windows.win_command"
        else:
            module = "ansible.builtin.command"
        with check_mode_off(self._task):
            return self._execute_module(module_name=module, module_args=dict(argv=command), task_vars=task_vars)

    @staticmethod
    def _document(ran):
        try:
            document = json.loads(ran.get("stdout") or "")
        except ValueError:
            return None
        return document if isinstance(document, dict) and "exit_status" in document else None

    def _outcome(self, result, params, check_mode, document):
        status = document["exit_status"]
        result["exit_status"] = status
        result["talopts"] = document
        station = document.get("station") or (document.get("error") or {}).get("station")
        if station:
            result["desktop_user"] = station["desktop_user"]

        if "error" in document:
            error = document["error"]
            result.update(failed=True, changed=False, lines=library_lines(error),
                          msg="talopts %s: %s" % (error.get("command") or "", error["message"]))
            return result

        outcome = test_outcome(document) if check_mode else set_outcome(document)
        result.update(
            changed=outcome["changed"], word=outcome["word"], result=outcome["result"], states=outcome["after"],
            options=outcome["options"], lines=outcome["lines"], talopts_lines=outcome["talopts_lines"])
        if self._task.diff:
            result["diff"] = dict(before_header="start options before", after_header="start options after",
                                  before=states_text(outcome["before"]), after=states_text(outcome["after"]))

        if check_mode and would_be_refused(params, document):
            result.update(failed=True, msg="talopts set would refuse the change: the options in force read as %s"
                                           % document["reading"]["result"])
        elif status == STATUS_ERROR:
            lines = outcome["lines"] + outcome["talopts_lines"]
            result.update(failed=True, msg="talopts %s: the result is ERROR%s" % (
                "test" if check_mode else "set", (": " + "; ".join(lines)) if lines else ""))
        elif status not in (STATUS_OK, STATUS_ADJUSTED):
            result.update(failed=True, msg="talopts ended with exit status %s" % status)
        return result
