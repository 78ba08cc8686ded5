// talopts_schema TEMPLATE OUTPUT: writes talopts' JSON Schema, made from its template and the
// option table. Run on the build machine, also by the Windows build.
#include <exception>
#include <fstream>
#include <iostream>

#include "schema.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: talopts_schema TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  const nlohmann::ordered_json schema = nlohmann::ordered_json::parse(in, nullptr, false);
  if (schema.is_discarded()) {
    std::cerr << "talopts_schema: " << argv[1] << " is not one JSON document\n";
    return 1;
  }
  try {
    const nlohmann::ordered_json complete = talopts::CompleteSchema(schema);
    std::ofstream out(argv[2]);
    out << complete.dump(2) << "\n";
    return out.good() ? 0 : 1;
  } catch (const std::exception& failure) {
    std::cerr << "talopts_schema: " << argv[1] << ": " << failure.what() << "\n";
    return 1;
  }
}
