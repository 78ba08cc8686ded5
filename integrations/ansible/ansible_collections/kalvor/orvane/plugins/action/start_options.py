# -*- coding: utf-8 -*-
# kalvor.orvane.start_options: builds talopts' arguments from the task's parameters, runs talopts
# on the host (ansible.windows.win_command on Windows, ansible.builtin.command elsewhere), and
# makes the task's result from the JSON document talopts prints. Every failure is a plain failure
# of the task with talopts' own message, or the host's when talopts could not be run. The
# documentation is in plugins/modules/start_options.py.

from __future__ import annotations

import contextlib
import functools
import json
import operator
import re

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

# The options (the task's parameter, talopts' name, the bit) and talopts' exit statuses, made
# from talopts' own tables.
from ansible_collections.kalvor.orvane.plugins.module_utils.talopts_tables import EXIT_STATUSES, OPTIONS

TALOPTS_NAMES = tuple(name for _, name, _ in OPTIONS)
# Every bit that an option has; a word with any other is a slip.
DEFINED_BITS = functools.reduce(operator.or_, (bit for _, _, bit in OPTIONS))

ARGUMENT_SPEC = dict(
    {parameter: dict(type="bool") for parameter, _, _ in OPTIONS},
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
# host, with the message talopts would give (talopts checks again). A word: a hex or decimal
# number of the options' bits alone, "none", or option names.
_NUMBER = re.compile(r"^(0[xX][0-9A-Fa-f]+|[0-9]+)$")
# A user: a SID, or an account name (user, DOMAIN\\user, user@domain) without the characters no
# account name has, within Windows' limits: at most 15 sub-authorities (SID_MAX_SUB_AUTHORITIES)
# of 32 bits each, a user name of 20 characters, a domain's NetBIOS name of 15 or its DNS name of
# 255, a user principal name of 1024, counted in UTF-16 units as Windows counts them.
_DIGITS = re.compile(r"^[0-9]+$")
_NEVER_IN_NAMES = set('"/[]:;|=,+*?<>')
MOST_SUB_AUTHORITIES = 15
LONGEST_USER_NAME = 20
LONGEST_NETBIOS_NAME = 15
LONGEST_DNS_NAME = 255
LONGEST_PRINCIPAL_NAME = 1024

STATUS_OK, STATUS_ADJUSTED, STATUS_ERROR = EXIT_STATUSES["ok"], EXIT_STATUSES["adjusted"], EXIT_STATUSES["error"]


class Invalid(ValueError):
    """A parameter talopts would not take."""


def quoted(text):
    """'text', as talopts quotes what was typed: cut at 60 characters, with its length, so that a
    message stays a line."""
    if len(text) <= 60:
        return "'%s'" % text
    return "'%s...' (%d characters)" % (text[:60], len(text))


def short_hex(word):
    return "0x%03X" % word


def describe(word):
    """The names of the options set, as "services, mesh", or "none"."""
    return ", ".join(name for _, name, bit in OPTIONS if word & bit) or "none"


def nearest_word(text, word):
    """The word that a number with bits of no option most likely meant: its digits read in the other
    base when that makes a word of options alone (a hex word typed without its 0x, or a decimal one
    with it), else the options among its bits; never none, which would turn everything off."""
    hexadecimal = text[:2].lower() == "0x"
    digits = text[2:] if hexadecimal else text
    try:
        other = int(digits, 10 if hexadecimal else 16)
    except ValueError:
        other = None
    if other and other <= 0xFFFFFFFF and not other & ~DEFINED_BITS:
        return other
    return (word & DEFINED_BITS) or None


def undefined_bits_error(text, word):
    """talopts' message for a number with bits of no option: "0x800 has no option; the options are 0x703"."""
    error = short_hex(word) if text[:2].lower() == "0x" else "%d (%s)" % (word, short_hex(word))
    if word & DEFINED_BITS:
        error += " has bits of no option, " + short_hex(word & ~DEFINED_BITS & 0xFFFFFFFF)
    else:
        error += " has no option"
    error += "; the options are " + short_hex(DEFINED_BITS)
    nearest = nearest_word(text, word)
    if nearest:
        error += ": did you mean %s (%s)?" % (short_hex(nearest), describe(nearest))
    return error


def check_word(word):
    text = word.strip()
    if _NUMBER.match(text):
        value = int(text, 16 if text[:2].lower() == "0x" else 10)
        if value > 0xFFFFFFFF:
            raise Invalid("word %s is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, 4294967295)"
                          % quoted(text))
        if value & ~DEFINED_BITS:
            raise Invalid("word " + undefined_bits_error(text, value))
        return text
    if text.lower() == "none":
        return text
    names = text.lower().split(",")
    unknown = [name for name in names if name not in TALOPTS_NAMES]
    if not text or unknown:
        raise Invalid(
            "word %s is not a start-options word: give a hex or decimal number, none, or option names "
            "joined by commas (%s)" % (quoted(word), ", ".join(TALOPTS_NAMES)))
    return ",".join(names)


def utf16_length(text):
    return sum(2 if ord(c) > 0xFFFF else 1 for c in text)


def sid_fault(user):
    """Why user, which starts with S-, is no SID; None for a SID: "S-1-", the authority and its
    sub-authorities, decimal numbers joined by dashes, within Windows' limits."""
    form = "S-1- and numbers joined by dashes, such as S-1-5-21-1-2-3-1001"
    if user[1:4] != "-1-":
        return form
    numbers = user[4:].split("-")
    for number in numbers:
        if not _DIGITS.match(number):
            return form
        if int(number) > 0xFFFFFFFF:
            return "its numbers have 32 bits (at most 4294967295), and %s is larger" % quoted(number)
    if len(numbers) - 1 > MOST_SUB_AUTHORITIES:
        return "a SID has at most %d sub-authorities after its authority, this one %d" % (
            MOST_SUB_AUTHORITIES, len(numbers) - 1)
    return None


def length_fault(name):
    """Why an account name is longer than Windows allows; None when it is not."""
    def over(what, most, length):
        return "longer than %s can be: at most %d characters, this one %d" % (what, most, length)

    if "\\" in name:
        domain, name = name.split("\\", 1)
        dns = "." in domain
        most = LONGEST_DNS_NAME if dns else LONGEST_NETBIOS_NAME
        if utf16_length(domain) > most:
            return "names a domain " + over("a DNS domain name" if dns else "a domain's NetBIOS name", most,
                                            utf16_length(domain))
    elif "@" in name:
        if utf16_length(name) > LONGEST_PRINCIPAL_NAME:
            return "is " + over("a user principal name", LONGEST_PRINCIPAL_NAME, utf16_length(name))
        return None
    if utf16_length(name) > LONGEST_USER_NAME:
        return "is " + over("a user name", LONGEST_USER_NAME, utf16_length(name))
    return None


def check_user(user):
    if user.startswith(("S-", "s-")):
        fault = sid_fault(user)
        if fault:
            raise Invalid("user %s is not a SID: %s" % (quoted(user), fault))
        return user
    bad = (not user or user != user.strip() or user.count("\\") > 1
           or user.startswith("\\") or user.endswith("\\")
           or any(ord(c) < 0x20 or ord(c) == 0x7F or c in _NEVER_IN_NAMES for c in user))
    if bad:
        raise Invalid("user %s is neither a SID nor an account name (user, DOMAIN\\user, user@domain)" % quoted(user))
    fault = length_fault(user)
    if fault:
        raise Invalid("user %s %s" % (quoted(user), fault))
    return user


def talopts_arguments(params, check_mode):
    """talopts' arguments for the task: `set ... --if-needed --json`, or `test ... --json` in check mode."""
    changes = [(name, params[parameter]) for parameter, name, _ in OPTIONS if params.get(parameter) is not None]
    word = params.get("word")
    if word is not None and changes:
        raise Invalid("word cannot be combined with the option parameters (%s)"
                      % ", ".join(parameter for parameter, _, _ in OPTIONS if params.get(parameter) is not None))
    if word is None and not changes:
        raise Invalid("nothing asked: give word, or at least one of %s" % ", ".join(p for p, _, _ in OPTIONS))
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


def runner(shell):
    """The module that runs talopts on the host: ansible.windows.win_command on every Windows host,
    whatever its shell (PowerShell, or cmd over SSH), ansible.builtin.command elsewhere."""
    return "ansible.windows.win_command" if getattr(shell, "_IS_WINDOWS", False) else "ansible.builtin.command"


def host_said(ran):
    """What the host said when talopts printed no JSON document: its error output, else its output
    (Wine's loader, for one, says there that it found no such program), else the module's message."""
    for key in ("stderr", "stdout", "msg"):
        said = " ".join((ran.get(key) or "").split())
        if said:
            return said
    return "it printed no JSON document"


def failed(result, msg, **more):
    """A plain failure of the task: its message, and no exception's text."""
    result.update(more, failed=True, changed=False, msg=msg)
    return result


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
        try:
            _, params = self.validate_argument_spec(argument_spec=ARGUMENT_SPEC)
        except AnsibleActionFail as error:
            return failed(result, error.result.get("msg") or str(error))
        check_mode = bool(self._task.check_mode)
        try:
            arguments = talopts_arguments(params, check_mode)
        except Invalid as error:
            return failed(result, str(error))

        talopts = params.get("talopts") or self._host_variable(task_vars, TALOPTS_VARIABLE) or DEFAULT_TALOPTS
        prefix = params.get("talopts_command")
        if prefix is None:
            prefix = self._host_variable(task_vars, TALOPTS_COMMAND_VARIABLE) or []
        if not isinstance(prefix, list) or not all(isinstance(part, str) for part in prefix):
            return failed(result, "talopts_command must be a list of strings")
        command = list(prefix) + [str(talopts)] + arguments
        result["command"] = command

        ran = self._run_on_host(command, task_vars)
        document = self._document(ran)
        if document is None:
            rc = ran.get("rc")
            return failed(result, "talopts could not be run at %r on this host (%s): %s" % (
                str(talopts), "it did not start" if rc is None else "exit status %s" % rc, host_said(ran)), rc=rc)
        return self._outcome(result, params, check_mode, document)

    def _host_variable(self, task_vars, name):
        value = task_vars.get(name)
        return self._templar.template(value) if value is not None else None

    def _run_on_host(self, command, task_vars):
        with check_mode_off(self._task):
            return self._execute_module(module_name=runner(self._connection._shell), module_args=dict(argv=command),
                                        task_vars=task_vars)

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
            return failed(result, "talopts %s: %s" % (error.get("command") or "", error["message"]),
                          lines=library_lines(error))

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
