#include "command_line.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace talopts {
namespace {

struct VerbInfo {
  Verb verb;
  const char* name;
  bool takesJson;
};

constexpr VerbInfo kVerbs[] = {
    {Verb::Get, "get", true},
    {Verb::Set, "set", true},
    {Verb::Explain, "explain", true},
    {Verb::RegisterEvents, "register-events", false},
    {Verb::UnregisterEvents, "unregister-events", false},
};

const VerbInfo* FindVerb(std::string_view name) {
  for (const VerbInfo& info : kVerbs) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

const VerbInfo& InfoOf(Verb verb) {
  for (const VerbInfo& info : kVerbs) {
    if (info.verb == verb) return info;
  }
  return kVerbs[0];
}

bool IsHelpFlag(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::string OptionTable() {
  std::string table;
  for (const Option& option : kOptions) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-20s 0x%03X  %s\n", option.name, static_cast<unsigned>(option.bit),
                  option.whenSet);
    table += line;
  }
  return table;
}

constexpr const char* kWordForms =
    "WORD is one of:\n"
    "  0x203                  a hex number\n"
    "  515                    a decimal number\n"
    "  services,mesh          option names joined by commas (names as listed below)\n"
    "  none                   no option set: automatic logon, everything else off\n";

}  // namespace

const char* VerbName(Verb verb) { return InfoOf(verb).name; }

Parsed ParseCommandLine(std::span<const std::string> arguments) {
  if (arguments.empty()) return UsageError{"no command given", std::nullopt};

  const std::string& first = arguments.front();
  if (IsHelpFlag(first) || first == "help") {
    if (arguments.size() == 1) return ProgramHelp{};
    const VerbInfo* info = FindVerb(arguments[1]);
    if (info == nullptr) return UsageError{"help: unknown command " + Quoted(arguments[1]), std::nullopt};
    if (arguments.size() > 2) return UsageError{"help: unexpected argument " + Quoted(arguments[2]), std::nullopt};
    return Command{.verb = info->verb, .help = true};
  }

  const VerbInfo* info = FindVerb(first);
  if (info == nullptr) return UsageError{"unknown command " + Quoted(first), std::nullopt};

  Command command{.verb = info->verb};
  std::vector<std::string> words;
  for (const std::string& argument : arguments.subspan(1)) {
    if (IsHelpFlag(argument)) return Command{.verb = info->verb, .help = true};
  }
  for (const std::string& argument : arguments.subspan(1)) {
    if (argument == "--json" && info->takesJson) {
      command.json = true;
    } else if (argument.starts_with("--")) {
      return UsageError{"unknown flag " + Quoted(argument), info->verb};
    } else {
      words.push_back(argument);
    }
  }

  std::string error;
  switch (info->verb) {
    case Verb::Set: {
      const std::optional<Request> request = ParseRequest(words, error);
      if (!request) return UsageError{error, info->verb};
      command.request = *request;
      break;
    }
    case Verb::Explain: {
      if (words.empty()) return UsageError{"missing WORD", info->verb};
      if (IsChange(words.front()))
        return UsageError{"explain takes a whole WORD, not the change " + Quoted(words.front()), info->verb};
      if (words.size() > 1) return UsageError{"unexpected argument " + Quoted(words[1]), info->verb};
      const std::optional<std::uint32_t> word = ParseWord(words.front(), error);
      if (!word) return UsageError{error, info->verb};
      command.request = Request{.word = *word};
      break;
    }
    default:
      if (!words.empty()) return UsageError{"unexpected argument " + Quoted(words.front()), info->verb};
      break;
  }
  return command;
}

std::string UsageErrorText(const UsageError& error) {
  const std::string who = error.verb ? std::string("talopts ") + VerbName(*error.verb) : "talopts";
  return who + ": " + error.message + "\n" + "Run '" + who + " --help' for usage.\n";
}

std::string ProgramHelpText() {
  return std::string(
             "Usage: talopts COMMAND [ARGUMENTS]\n"
             "\n"
             "Reads and sets the start options of this station through tal64.dll, which it\n"
             "loads from its own folder.\n"
             "\n"
             "Commands:\n"
             "  get [--json]           show the start options in force\n"
             "  set WORD [--json]      apply a start-options word\n"
             "  set +OPT -OPT [--json] set or clear some options of the word in force\n"
             "  explain WORD [--json]  decode a word; the station is not touched\n"
             "  register-events        register tal64.dll as the message file of the event\n"
             "                         source \"Orvane Startup Options\"\n"
             "  unregister-events      remove that registration\n"
             "  help [COMMAND]         this text, or the help of a command (COMMAND --help)\n"
             "\n") +
         kWordForms +
         "\n"
         "Options:\n" +
         OptionTable() +
         "\n"
         "Exit status: 0 OK, 1 ADJUSTED, 2 ERROR, 3 usage error (nothing was written).\n";
}

std::string VerbHelpText(Verb verb) {
  switch (verb) {
    case Verb::Get:
      return "Usage: talopts get [--json]\n"
             "\n"
             "Shows the start options in force, as TalGetStartOptions reads them: each option\n"
             "on or off, the word in hex, the result (OK, ADJUSTED or ERROR) and the library's\n"
             "diagnostics, one per line.\n"
             "\n"
             "  --json   print one JSON object instead: word, hex, options (a boolean each),\n"
             "           undefined_bits, result, diagnostics (an array of lines), truncated\n"
             "\n"
             "Exit status: 0 OK, 1 ADJUSTED, 2 ERROR, 3 usage error or no usable tal64.dll.\n";
    case Verb::Set:
      return std::string(
                 "Usage: talopts set WORD [--json]\n"
                 "       talopts set +OPTION|-OPTION ... [--json]\n"
                 "\n"
                 "Applies a start-options word through TalSetStartOptions, then reads the options\n"
                 "back and shows what was requested, what is now in force, the result and the\n"
                 "diagnostics. The library corrects a word that breaks its consistency rules\n"
                 "before it writes it, and says why (result ADJUSTED).\n"
                 "\n") +
             kWordForms +
             "\n"
             "Changes read the options in force first, then set (+) or clear (-) only the\n"
             "options named, e.g.  talopts set +restricted-desktop -mesh\n"
             "When the options in force cannot be read (ERROR), nothing is applied.\n"
             "\n"
             "Options:\n" +
             OptionTable() +
             "\n"
             "  --json   print one JSON object instead: in_force (for changes), requested,\n"
             "           result, diagnostics, truncated, and applied (as read back)\n"
             "\n"
             "Exit status: 0 OK, 1 ADJUSTED, 2 ERROR (of the set), 3 usage error or no usable\n"
             "tal64.dll; with exit status 3 nothing was written.\n";
    case Verb::Explain:
      return std::string(
                 "Usage: talopts explain WORD [--json]\n"
                 "\n"
                 "Decodes a start-options word without loading tal64.dll or touching the station.\n"
                 "\n") +
             kWordForms +
             "\n"
             "Options:\n" +
             OptionTable() +
             "\n"
             "  --json   print one JSON object instead: word, hex, options, undefined_bits\n"
             "\n"
             "Exit status: 0, or 3 for a usage error.\n";
    case Verb::RegisterEvents:
      return "Usage: talopts register-events\n"
             "\n"
             "Registers the event source \"Orvane Startup Options\" of the Application log, so\n"
             "that the change records of TalSetStartOptions show their text. It writes the key\n"
             "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\\n"
             "Orvane Startup Options with EventMessageFile, the full path of the tal64.dll\n"
             "beside talopts.exe, and TypesSupported 7 (error, warning and information).\n"
             "Needs the right to write that key (an administrator).\n"
             "\n"
             "Exit status: 0 done, 2 the registry refused, 3 usage error or no tal64.dll.\n";
    case Verb::UnregisterEvents:
      return "Usage: talopts unregister-events\n"
             "\n"
             "Removes the registration that register-events wrote. A source that is not\n"
             "registered is left as it is.\n"
             "\n"
             "Exit status: 0 done (or nothing to remove), 2 the registry refused, 3 usage error.\n";
  }
  return ProgramHelpText();
}

}  // namespace talopts
