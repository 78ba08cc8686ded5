// talopts_schema TEMPLATE OUTPUT: writes talopts' JSON Schema, made from its template and the
// option table. Run on the build machine, also by the Windows build.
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
  std::ofstream out(argv[2]);
  out << talopts::CompleteSchema(schema).dump(2) << "\n";
  return out.good() ? 0 : 1;
}
