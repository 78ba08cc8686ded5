#include "command_line.h"

#include "desktop_user.h"
#include "event_registration.h"
#include "exit_status.h"
#include "station_lock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace talopts {
namespace {

// Ties a command's enum value to the name typed for it, so that FindVerb can go from name to value
// and InfoOf from value to name.
struct VerbInfo {
  Verb verb;
  const char* name;
  bool takesWord;  // set, test, explain
};

// Every Verb needs a row here: without one the command cannot be typed, and InfoOf would give it
// the first row's name. A new command also needs its case in TakesForUser, ParseCommandLine and
// VerbHelpText.
constexpr VerbInfo kVerbs[] = {
    {Verb::Get, "get", false},
    {Verb::Set, "set", true},
    {Verb::Test, "test", true},
    {Verb::Explain, "explain", true},
    {Verb::RegisterEvents, "register-events", false},
    {Verb::UnregisterEvents, "unregister-events", false},
    {Verb::Help, "help", false},
};

// Commands and flags are read in any case, as Windows' own tools read theirs.
bool SameWord(std::string_view a, std::string_view b) { return SameIgnoringAsciiCase(a, b); }

// Matches whole names in any case and takes no abbreviations: "GET" finds get, "unregister" finds
// nothing. The result points into kVerbs and so stays valid; it is null for an unknown name, which
// callers must check before they use it.
const VerbInfo* FindVerb(std::string_view name) {
  for (const VerbInfo& info : kVerbs) {
    if (SameWord(name, info.name)) return &info;
  }
  return nullptr;
}

const VerbInfo& InfoOf(Verb verb) {
  for (const VerbInfo& info : kVerbs) {
    if (info.verb == verb) return info;
  }
  // Reached when a value has no row in kVerbs; it gives callers a valid reference, at the price of
  // naming the command get.
  return kVerbs[0];
}

// text after head, wrapped within 79 columns under its first column.
std::string Wrapped(const std::string& head, std::string_view rest) {
  constexpr std::size_t kWidth = 79;
  const std::size_t indent = head.size();
  std::string lines;
  std::string line = head;
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (line.size() + cut > kWidth) {
      cut = rest.rfind(' ', kWidth - line.size());
      if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ');
      if (cut == std::string_view::npos) cut = rest.size();
    }
    line += rest.substr(0, cut);
    lines += line + "\n";
    rest.remove_prefix(std::min(rest.size(), cut + 1));
    line.assign(indent, ' ');
  }
  return lines;
}

// One row per option: its name, its bit and what it means when on.
std::string OptionTable() {
  std::string table;
  for (const tal::StartOption& option : tal::kStartOptions) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-20s 0x%03X  ", option.name, static_cast<unsigned>(option.bit));
    table += Wrapped(head, option.whenOn);
  }
  return table;
}

std::string StatusText(ExitStatus status) { return std::to_string(Code(status)); }
std::string Seconds(unsigned long milliseconds) { return std::to_string(milliseconds / 1000); }

// One row per exit status: its value and what it means.
std::string ExitStatusTable() {
  std::string table = "Exit status:\n";
  for (const ExitStatusRow& row : kExitStatuses) table += Wrapped("  " + StatusText(row.status) + "  ", row.help);
  return table;
}

// The exit statuses a command ends with, each with what it means for that command.
std::string ExitStatusLine(std::initializer_list<std::pair<ExitStatus, const char*>> statuses) {
  std::string text = "Exit status:";
  const char* separator = " ";
  for (const auto& [status, meaning] : statuses) {
    text += separator + StatusText(status) + " " + meaning;
    separator = ", ";
  }
  return Wrapped("", text + ".");
}

constexpr const char* kWordForms =
    "WORD is one of:\n"
    "  0x203                  a hex number\n"
    "  515                    a decimal number\n"
    "  services,mesh          option names joined by commas (names as listed below)\n"
    "  none                   no option set: automatic logon, everything else off\n"
    "Numbers and none are whole words: a set turns off every option not in them.\n"
    "set and test refuse a number with a bit that no option has; explain decodes\n"
    "any number.\n";

constexpr const char* kForUserHelp =
    "--for-user NAME|SID  the desktop options of that user (user, DOMAIN\\user,\n"
    "                     user@domain or S-1-5-21-...), who needs a profile\n"
    "                     here: their registry hive (loaded from NTUSER.DAT\n"
    "                     while they are not logged on, and unloaded after)\n"
    "                     and their profile's folders stand in for talopts'\n"
    "                     own while it calls the library. Needs an\n"
    "                     administrator or LocalSystem. The profile folder is\n"
    "                     the one ProfileList names, below its profiles\n"
    "                     folder; the local application data folder that\n"
    "                     the user's registry names is taken only inside\n"
    "                     it; both only on a local drive. A hive that a run\n"
    "                     cut short left loaded is unloaded, and said so.\n";

constexpr const char* kStates =
    "Each option reads as on, off, partly on (a service group with some\n"
    "services on), unreadable (the setting cannot be read as a whole) or not\n"
    "read (the desktop options of a secured station, which Group Policy\n"
    "governs), told from the library's word, result and lines.\n";

constexpr std::string_view kForUserFlag = "--for-user";

// "--for-user", or "--for-user=" and the user, in any case.
bool IsForUserFlag(std::string_view argument) {
  // Equal length leaves only the bare form, whose user is the next argument.
  if (argument.size() == kForUserFlag.size()) return SameWord(argument, kForUserFlag);
  // The length test comes first so that the index is in range. The character after the ten of the
  // flag must be '=', so "--for-users" is not taken for the flag and ends up as an unknown one.
  return argument.size() > kForUserFlag.size() && argument[kForUserFlag.size()] == '=' &&
         SameWord(argument.substr(0, kForUserFlag.size()), kForUserFlag);
}

// The commands that read or set the desktop options of a user.
bool TakesForUser(Verb verb) {
  // Lists the verbs without a default, so that a compiler can warn when a new Verb is not placed
  // in either group.
  switch (verb) {
    case Verb::Get:
    case Verb::Set:
    case Verb::Test:
      return true;
    case Verb::Explain:
    case Verb::RegisterEvents:
    case Verb::UnregisterEvents:
    case Verb::Help:
      return false;
  }
  return false;
}

}  // namespace

// Compares the whole argument, so "/H" is a help flag and "/help" is not. It knows nothing of
// "--": ParseCommandLine asks it only about arguments before that mark, except that it has no say
// over words after it.
bool IsHelpFlag(std::string_view argument) {
  for (const std::string_view flag : {"--help", "-h", "/?", "-?", "/h"}) {
    if (SameWord(argument, flag)) return true;
  }
  return false;
}

// Gives the spelling in kVerbs, not the one the user typed: after "SET" messages still say set.
const char* VerbName(Verb verb) { return InfoOf(verb).name; }

// Returns the first problem found as a UsageError, or else a Version, ProgramHelp or Command.
// Every return carries json, so that the caller can answer in the form asked for whatever the
// outcome.
Parsed ParseCommandLine(std::span<const std::string> all) {
  // --json goes with every command and may stand anywhere, also before the command; "--" ends
  // the flags, and what follows it is words whatever it looks like.
  bool json = false;
  // The arguments without --json and without the first "--". This pass is finished before anything
  // is judged, so that "talopts bogus --json" still reports its error with json set.
  std::vector<std::string> kept;
  // Counts the entries of kept that may be flags. Until the pass is over, all.size() stands for
  // "no -- seen"; a real mark cannot give that value, because at index i kept holds at most i
  // entries.
  std::size_t flagsEnd = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "--") {
      // For "set --json -- --force" kept holds only set here, so flagsEnd is 1 and --force, at
      // index 1, is a word.
      flagsEnd = kept.size();
      // Copied as they are, so a --json or a second "--" after the mark stays a word.
      kept.insert(kept.end(), all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end());
      break;
    }
    if (SameWord(all[i], "--json")) {
      json = true;
    } else {
      kept.push_back(all[i]);
    }
  }
  // Without a mark the limit moves from the length of all to that of kept, which is shorter by
  // each --json taken out. Left as it was, it would let isFlag say yes to indexes past the end.
  if (flagsEnd == all.size()) flagsEnd = kept.size();
  // A view into kept, as is first below: kept must not be changed from here on.
  const std::span<const std::string> arguments(kept);
  if (arguments.empty()) return UsageError{"no command given", std::nullopt, json};
  const auto isFlag = [&](std::size_t i) { return i < flagsEnd; };

  const std::string& first = arguments.front();
  if (isFlag(0) && SameWord(first, "--version")) {
    // --json is already gone from the list, so "--version --json" and "--json --version" both pass
    // this test.
    if (arguments.size() > 1) return UsageError{"--version: unexpected argument " + Quoted(arguments[1]), std::nullopt, json};
    return Version{json};
  }
  if (isFlag(0) && IsHelpFlag(first)) {
    // "--help COMMAND" and "/? COMMAND" as "help COMMAND".
    const std::span<const std::string> rest = arguments.subspan(1);
    if (rest.empty()) return ProgramHelp{json};
    // What follows the help flag is looked up as a command even when it looks like a flag: "--help
    // --version" is an unknown command.
    const VerbInfo* about = FindVerb(rest.front());
    if (about == nullptr) return UsageError{"help: unknown command " + Quoted(rest.front()), std::nullopt, json};
    if (rest.size() > 1) return UsageError{"help: unexpected argument " + Quoted(rest[1]), std::nullopt, json};
    return Command{.verb = about->verb, .help = true, .json = json};
  }

  // Apart from --json, --version and the help flags, a flag cannot come before the command: in
  // "--force set mesh" the --force is looked up here and reported as an unknown command.
  const VerbInfo* info = FindVerb(first);
  if (info == nullptr) return UsageError{"unknown command " + Quoted(first), std::nullopt, json};

  // Help is looked for before the other arguments are checked, so "set --bogus -h" shows the help
  // of set instead of an error. This also holds for a help flag right after --for-user.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (isFlag(i) && IsHelpFlag(arguments[i])) return Command{.verb = info->verb, .help = true, .json = json};
  }
  Command command{.verb = info->verb, .json = json};
  std::vector<std::string> words;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Only two dashes make a flag. "-mesh" and "+mesh" have to reach words, where they turn an
    // option off or on.
    const bool flag = isFlag(i) && argument.starts_with("--");
    // The flag tests include the command, so a flag that belongs to another one, as in "get
    // --force", falls through to the unknown flag error.
    if (flag && SameWord(argument, "--force") && info->verb == Verb::Set) {
      command.force = true;
    } else if (flag && SameWord(argument, "--if-needed") && info->verb == Verb::Set) {
      command.ifNeeded = true;
    } else if (flag && SameWord(argument, "--exactly") && (info->verb == Verb::Set || info->verb == Verb::Test)) {
      command.exactly = true;
    } else if (flag && IsForUserFlag(argument) && TakesForUser(info->verb)) {
      // "--for-user NAME" or "--for-user=NAME"; the user is what follows, whatever it looks like.
      std::string user;
      // The "=" form: skipping the flag and the '=' leaves the user as typed, and an empty string
      // for "--for-user=", since substr accepts a start at the very end.
      if (argument.size() > kForUserFlag.size()) {
        user = argument.substr(kForUserFlag.size() + 1);
      } else if (isFlag(i + 1)) {
        // Steps i on so that the loop does not read the user again as a word or flag. The isFlag
        // test also keeps the index in range; when --for-user is the last flag, user stays empty
        // and goes to ParseUserArgument like that.
        user = arguments[++i];
      }
      std::string error;
      // A filled forUser marks the flag as seen. The test comes before the parsing, so a second
      // --for-user is reported as such whatever user it names.
      if (!command.forUser.empty()) return UsageError{"--for-user is given twice", info->verb, json};
      if (!ParseUserArgument(user, error)) return UsageError{error, info->verb, json};
      command.forUser = user;
    } else if (flag) {
      return UsageError{"unknown flag " + Quoted(argument), info->verb, json};
    } else {
      words.push_back(argument);
    }
  }

  std::string error;
  switch (info->verb) {
    case Verb::Set:
    case Verb::Test: {
      // The words are read only after the loop, because --exactly may come after them, as in "set
      // mesh --exactly", and changes how they are read.
      const std::optional<Request> request = ParseRequest(words, command.exactly, error);
      if (!request) return UsageError{error, info->verb, json};
      command.request = *request;
      // Concerns set alone, although test shares the case: the loop accepts --force for no other
      // command.
      if (command.force && !request->relative)
        return UsageError{"--force is for changes (option names, +OPT -OPT); a whole WORD is applied as given", info->verb,
                          json};
      break;
    }
    case Verb::Explain: {
      // Must come first, since the checks below read words.front().
      if (words.empty()) return UsageError{"missing WORD", info->verb, json};
      // Tested ahead of the word count, so "explain +mesh -services" is told that changes are not
      // taken rather than that there is one argument too many.
      if (IsChange(words.front()))
        return UsageError{"explain takes a whole WORD, not the change " + Quoted(words.front()), info->verb, json};
      if (words.size() > 1) return UsageError{"unexpected argument " + Quoted(words[1]), info->verb, json};
      const std::optional<std::uint32_t> word = ParseWord(words.front(), error);
      if (!word) return UsageError{error, info->verb, json};
      command.request = Request{.word = *word};
      break;
    }
    case Verb::Help: {
      if (words.empty()) return ProgramHelp{json};
      const VerbInfo* about = FindVerb(words.front());
      // The error carries no verb, as in the "--help COMMAND" branch above, so its hint points to
      // the help of the program, which lists the commands.
      if (about == nullptr) return UsageError{"help: unknown command " + Quoted(words.front()), std::nullopt, json};
      if (words.size() > 1) return UsageError{"help: unexpected argument " + Quoted(words[1]), std::nullopt, json};
      return Command{.verb = about->verb, .help = true, .json = json};
    }
    case Verb::Get:
    case Verb::RegisterEvents:
    case Verb::UnregisterEvents:
      // These commands take flags only; a word left over is an error rather than ignored, so that
      // "get mesh" does not pass for a question about one option.
      if (!words.empty()) return UsageError{"unexpected argument " + Quoted(words.front()), info->verb, json};
      break;
  }
  return command;
}

namespace {

// The start of both the message and the hint: "talopts set" when the error belongs to a command,
// "talopts" when none was recognised or given.
std::string Who(const UsageError& error) {
  return error.verb ? std::string("talopts ") + VerbName(*error.verb) : "talopts";
}

}  // namespace

// The command it suggests works for each verb, as ParseCommandLine looks for help flags before it
// checks anything else. It ends without a line break; UsageErrorText adds one.
std::string UsageHint(const UsageError& error) { return "Run '" + Who(error) + " --help' for usage."; }

// Gives two lines, for example "talopts explain: missing WORD" and "Run 'talopts explain --help'
// for usage."
std::string UsageErrorText(const UsageError& error) {
  return Who(error) + ": " + error.message + "\n" + UsageHint(error) + "\n";
}

std::string ProgramHelpText() {
  return std::string(
             "Usage: talopts COMMAND [ARGUMENTS] [--json]\n"
             "\n"
             "Reads and sets the start options of this station through tal64.dll, which it\n"
             "loads from its own folder.\n"
             "\n"
             "Commands:\n"
             "  get [--for-user U]     show the start options in force\n"
             "  set WORD [--if-needed] apply a whole word\n"
             "  set NAMES|+OPT -OPT [--force] [--if-needed]\n"
             "                         turn the options named on (NAMES, +OPT) or off (-OPT),\n"
             "                         keeping the others as they are in force\n"
             "  set NAMES --exactly    apply the options named as a whole word\n"
             "  test WORD|NAMES|+OPT -OPT [--exactly]\n"
             "                         exit 0 when the options in force are those asked for\n"
             "  explain WORD           decode a word, and what the rules make of it here\n"
             "  register-events        register tal64.dll as the message file of the event\n"
             "                         source \"" +
         std::string(tal::kEventSource) +
         "\"\n"
             "  unregister-events      remove that registration\n"
             "  help [COMMAND]         this text, or the help of a command (COMMAND --help)\n"
             "  --version              the versions of talopts.exe, tal64.dll and orvsec64.dll\n"
             "\n"
             "--for-user NAME|SID, with get, set and test, reads and sets the desktop options\n"
             "of that user (their registry hive and profile folder) instead of talopts' own;\n"
             "see talopts set --help.\n"
             "\n"
             "--json, with any command, prints one JSON document on standard output instead,\n"
             "also for errors: {\"error\": {...}, \"exit_status\": N}. --help, -h, /? and /h ask\n"
             "for help. Commands and flags are read in any case (GET, --JSON); \"--\" ends the\n"
             "flags, and what follows it is taken as words.\n"
             "\n") +
         kWordForms + "\n" + kStates + "\nOptions:\n" + OptionTable() + "\n" + ExitStatusTable();
}

std::string VerbHelpText(Verb verb) {
  switch (verb) {
    case Verb::Get:
      return std::string(
                 "Usage: talopts get [--for-user NAME|SID] [--json]\n"
                 "\n"
                 "Shows the start options in force, as TalGetStartOptions reads them: the word in\n"
                 "hex, the result (OK, ADJUSTED or ERROR), whether the station is secured and a\n"
                 "domain controller (asked of orvsec64.dll), whose profile holds the desktop\n"
                 "options (the user talopts runs as, or the user of --for-user), each option's\n"
                 "state in plain words, and the library's diagnostics, one per line.\n"
                 "\n") +
             kStates + "\n" + kForUserHelp +
             "\n"
             "  --json   print one JSON document instead: word, hex, options (the word's\n"
             "           bits), undefined_bits, result, diagnostics, truncated, states\n"
             "           (each option's state), station (secured, domain_controller,\n"
             "           desktop_user), exit_status\n"
             "\n" +
             ExitStatusTable();
    case Verb::Set:
      return std::string(
                 "Usage: talopts set WORD [--if-needed] [--for-user NAME|SID] [--json]\n"
                 "       talopts set NAMES [--exactly] [--force] [--if-needed]\n"
                 "                   [--for-user NAME|SID] [--json]\n"
                 "       talopts set +OPTION|-OPTION ... [--force] [--if-needed]\n"
                 "                   [--for-user NAME|SID] [--json]\n"
                 "\n"
                 "Reads the options in force, applies a start-options word through\n"
                 "TalSetStartOptions, then reads the options back, and shows what was asked,\n"
                 "what the consistency rules make of it on this station, the result, each\n"
                 "option before, as it was to be and after, and the diagnostics. The library\n"
                 "corrects a word that breaks its rules before it writes it, and says why\n"
                 "(result ADJUSTED).\n"
                 "\n") +
             Wrapped("", "No other change of the start options can come between the reading and the reading back: "
                         "talopts holds the station-wide lock of the library throughout. When another change holds "
                         "it, talopts says so on standard error after a second, and how long it waits: up to " +
                             Seconds(tal::kStationLockTimeout) +
                             " seconds. When the other change still holds it then, or the lock cannot be had, "
                             "nothing is changed and the exit status is " + StatusText(ExitStatus::Error) + ".") +
             "\n" +
             kWordForms +
             "\n"
             "Option names are changes: they turn the options named on and keep every other\n"
             "option as it is in force, e.g.  talopts set restricted-desktop\n"
             "+OPT turns an option on and -OPT turns it off, e.g.\n"
             "  talopts set +restricted-desktop -mesh\n"
             "Changes go ahead only when the reading is OK. Otherwise nothing is written, the\n"
             "options that could not be read as a whole are named, and the exit status is " +
             StatusText(ExitStatus::Refused) + ".\n"
             "  --exactly    apply the option names as a whole word: every option not named is\n"
             "               turned off\n"
             "  --force      apply the change to the word read all the same, when it is\n"
             "               ADJUSTED (never to a reading that failed, ERROR)\n"
             "  --if-needed  read first, and when the test passes (see talopts test --help)\n"
             "               call nothing and write nothing: changed is false; when what\n"
             "               differs is nothing a set can mend, call nothing and exit " +
             StatusText(ExitStatus::Error) + "\n"
             "\n"
             "On a station that is not secured every set writes the desktop options (the\n"
             "shell restriction policies and the Power User Menu folder) of the user talopts\n"
             "runs as, or of the user of --for-user. Run as LocalSystem (as management agents\n"
             "run), that would be the system account's own profile: such a set is refused\n"
             "without --for-user (exit status " + StatusText(ExitStatus::Refused) + ").\n"
             "\n" +
             kForUserHelp +
             "\n"
             "A set that ends in ERROR without a line of the library's gets a line of\n"
             "talopts' own naming the part of the station that did not take the change,\n"
             "from the reading after it.\n"
             "\n"
             "Options:\n" +
             OptionTable() +
             "\n"
             "  --json   print one JSON document instead: asked, target (what the rules make\n"
             "           of it here), changed, in_force (the reading made first),\n"
             "           requested, result (null when nothing was called), diagnostics,\n"
             "           truncated, talopts_lines, applied (as read back, or null), options\n"
             "           (each option before, to_be and after), warnings, station,\n"
             "           exit_status\n"
             "\n" +
             ExitStatusTable();
    case Verb::Test:
      return std::string(
                 "Usage: talopts test WORD [--for-user NAME|SID] [--json]\n"
                 "       talopts test NAMES [--exactly] [--for-user NAME|SID] [--json]\n"
                 "       talopts test +OPTION|-OPTION ... [--for-user NAME|SID] [--json]\n"
                 "\n"
                 "Reads the options in force and compares them with what a set of the same\n"
                 "arguments would apply, as a detection script does: a whole word (every option),\n"
                 "or changes (the options named, and those the consistency rules change with\n"
                 "them). Either is compared as the rules make it on this station, so that\n"
                 "services, which the rules make services and mesh, passes on a station where\n"
                 "both are on. Nothing is written. The test passes when every option compared is\n"
                 "on or off as asked; each option that differs is listed, as it is and as asked,\n"
                 "and whether a set can mend it.\n"
                 "\n") +
             kWordForms + "\n" + kForUserHelp +
             "\n"
             "  --exactly    compare the option names as a whole word\n"
             "  --json       print one JSON document instead: complies, asked, target,\n"
             "               reading, differences (option, state, asked, mendable), station,\n"
             "               exit_status\n"
             "\n" +
             ExitStatusLine({{ExitStatus::Ok, "the options in force are those asked for"},
                             {ExitStatus::Adjusted, "they differ and a set can mend them"},
                             {ExitStatus::Error, "what differs is nothing a set can mend (a setting that cannot be read)"},
                             {ExitStatus::Usage, "usage error, no usable tal64.dll or no such user (--for-user)"}});
    case Verb::Explain:
      return std::string(
                 "Usage: talopts explain WORD [--json]\n"
                 "\n"
                 "Decodes a start-options word, and says what the consistency rules make of it\n"
                 "on this station and why (asking orvsec64.dll through tal64.dll whether the\n"
                 "station is secured and a domain controller). Nothing is read of the options in\n"
                 "force and nothing is written; without a usable tal64.dll it decodes the word\n"
                 "alone.\n"
                 "\n") +
             kWordForms +
             "\n"
             "Options:\n" +
             OptionTable() +
             "\n"
             "  --json   print one JSON document instead: word, hex, options, undefined_bits,\n"
             "           on_this_station (what the rules make of it, or null)\n"
             "\n" +
             ExitStatusLine({{ExitStatus::Ok, "done"}, {ExitStatus::Usage, "a usage error"}});
    case Verb::RegisterEvents:
      return "Usage: talopts register-events [--json]\n"
             "\n" +
             Wrapped("", std::string("Registers the event source \"") + tal::kEventSource +
                             "\" of the Application log, so that the change records of TalSetStartOptions show "
                             "their text.") +
             "It writes the key\n  HKEY_LOCAL_MACHINE\\" + EventSourceKey() + "\n" +
             Wrapped("", "with EventMessageFile, the full path of the tal64.dll beside talopts.exe, and TypesSupported " +
                             std::to_string(kTypesSupported) + " (error, warning and information).") +
             "A file that is not a DLL carrying the message table is refused. When ordinary\n"
             "users can write the DLL's folder (then anybody could change what the events\n"
             "say), talopts registers it and warns. Needs the right to write that key (an\n"
             "administrator).\n"
             "\n" +
             ExitStatusLine({{ExitStatus::Ok, "done"},
                             {ExitStatus::Error, "the registry refused"},
                             {ExitStatus::Usage, "usage error or no usable tal64.dll"}});
    case Verb::UnregisterEvents:
      return "Usage: talopts unregister-events [--json]\n"
             "\n"
             "Removes the registration that register-events wrote. A source that is not\n"
             "registered is left as it is.\n"
             "\n" +
             ExitStatusLine({{ExitStatus::Ok, "done (or nothing to remove)"},
                             {ExitStatus::Error, "the registry refused"},
                             {ExitStatus::Usage, "usage error"}});
    case Verb::Help:
      return "Usage: talopts help [COMMAND] [--json]\n"
             "\n"
             "Shows the help of the program, or of one command; the same as COMMAND --help.\n"
             "The commands: get, set, test, explain, register-events, unregister-events, help.\n"
             "\n" +
             ExitStatusLine({{ExitStatus::Ok, "done"}, {ExitStatus::Usage, "a usage error"}});
  }
  return ProgramHelpText();
}

}  // namespace talopts
