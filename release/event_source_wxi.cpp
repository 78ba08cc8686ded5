// tal_event_source_wxi OUTPUT: writes the installer's definitions of the event source, from the
// names talopts' register-events writes (event_registration.h), so that the installer registers
// the source exactly as talopts does and removes what it registered. Run on the build machine.
#include <fstream>
#include <iostream>
#include <string>

#include "event_registration.h"

namespace {

// The names are ASCII, in XML's double quotes: a character that is neither stops the build.
bool AsXmlValue(const wchar_t* wide, std::string& out) {
  out.clear();
  for (const wchar_t* c = wide; *c != L'\0'; ++c) {
    if (*c < 0x20 || *c > 0x7e || *c == L'"' || *c == L'&' || *c == L'<' || *c == L'$') return false;
    out.push_back(static_cast<char>(*c));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tal_event_source_wxi OUTPUT\n";
    return 2;
  }
  const struct {
    const char* variable;
    const wchar_t* value;
  } definitions[] = {
      {"EventSourceKey", talopts::kEventSourceKey},
      {"EventMessageFileValue", talopts::kEventMessageFileValue},
      {"TypesSupportedValue", talopts::kTypesSupportedValue},
  };
  std::ofstream out(argv[1]);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<!-- The event source as talopts register-events writes it (tools/talopts/event_registration.h). -->\n"
         "<Include>\n";
  for (const auto& definition : definitions) {
    std::string value;
    if (!AsXmlValue(definition.value, value)) {
      std::cerr << "tal_event_source_wxi: " << definition.variable << " is not plain ASCII text\n";
      return 1;
    }
    out << "  <?define " << definition.variable << " = \"" << value << "\" ?>\n";
  }
  out << "  <?define TypesSupported = \"" << talopts::kTypesSupported << "\" ?>\n"
      << "</Include>\n";
  return out.good() ? 0 : 1;
}
