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

using tal::catalogue::Line;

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
                                          {"mendable", line.mendable}};
    out << separator << entry.dump();
    separator = ",\n  ";
  }
  out << "\n]}\n";
  return out.good() ? 0 : 1;
}
