// tal_lines_json VERSION OUTPUT: writes lines.json, the release's list of every line the library
// can write, from the library's catalogue of lines. Each entry: the text as written, line end
// included; its kind and subject (the catalogue's names); the options it is about, by their
// names in the option table; and whether a change can mend what it reports. Run on the build
// machine, also by the Windows build.
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "line_catalogue.h"
#include "option_table.h"

namespace {

using tal::catalogue::Kind;
using tal::catalogue::Line;

// ---- Whether a change can mend what the line reports -----------------------------------
// The one place this list decides it. Until the catalogue's Line carries the answer itself, it
// is told from the line's kind as talopts tells it: a setting that cannot be read is none a
// change can write either, and the same change made again does not mend a change's own
// failures and refusals; every other state a reading reports, a change rewrites. Once the
// catalogue has its own field, this returns that.
bool Mendable(const Line& line) {
  switch (line.kind) {
    case Kind::Correction:    // the word the rules make of it can be set
    case Kind::PartlyOn:      // a change sets every service of the group
    case Kind::Inconsistent:  // a change writes every policy and moves the menu folder
    case Kind::InProgress:    // the next change writes every setting
      return true;
    case Kind::Unreadable:
    case Kind::WriteFailed:
    case Kind::Refused:
    case Kind::LinesLost:  // what is left of other lines, about nothing of its own
      return false;
  }
  return false;
}
// ---------------------------------------------------------------------------------------

nlohmann::ordered_json OptionNames(StartOptions options) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (const tal::StartOption& option : tal::kStartOptions) {
    if (options & option.bit) names.push_back(option.name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tal_lines_json VERSION OUTPUT\n";
    return 2;
  }
  // One line of the file for each line of the library's, so that the file reads as a list.
  std::ofstream out(argv[2]);
  out << "{\"version\": " << nlohmann::ordered_json(argv[1]).dump() << ", \"lines\": [";
  const char* separator = "\n  ";
  for (const Line& line : tal::catalogue::Lines()) {
    const nlohmann::ordered_json entry = {{"text", line.text},
                                          {"kind", tal::catalogue::KindName(line.kind)},
                                          {"subject", tal::catalogue::SubjectName(line.subject)},
                                          {"options", OptionNames(line.options)},
                                          {"mendable", Mendable(line)}};
    out << separator << entry.dump();
    separator = ",\n  ";
  }
  out << "\n]}\n";
  return out.good() ? 0 : 1;
}
