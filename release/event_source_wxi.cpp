// tal_event_source_wxi OUTPUT: writes the installer's definitions of the event source, from the
// names talopts' register-events writes (event_registration.h), so that the installer registers
// the source exactly as talopts does and removes what it registered. Run on the build machine.
#include <fstream>
#include <iostream>
#include <string>

#include "event_registration.h"

namespace {

// The names are ASCII, in XML's double quotes: a character that is neither stops the build.
template <typename Char>
bool AsXmlValue(const std::basic_string<Char>& text, std::string& out) {
  out.clear();
  for (const Char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '&' || c == '<' || c == '$') return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tal_event_source_wxi OUTPUT\n";
    return 2;
  }
  std::string key;
  std::string messageFile;
  std::string typesSupported;
  const struct {
    const char* variable;
    bool ascii;
    const std::string& value;
  } definitions[] = {
      {"EventSourceKey", AsXmlValue(talopts::EventSourceKey(), key), key},
      {"EventMessageFileValue", AsXmlValue(std::wstring(talopts::kEventMessageFileValue), messageFile), messageFile},
      {"TypesSupportedValue", AsXmlValue(std::wstring(talopts::kTypesSupportedValue), typesSupported), typesSupported},
  };
  std::ofstream out(argv[1]);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<!-- The event source as talopts register-events writes it (tools/talopts/event_registration.h). -->\n"
         "<Include>\n";
  for (const auto& definition : definitions) {
    if (!definition.ascii) {
      std::cerr << "tal_event_source_wxi: " << definition.variable << " is not plain ASCII text\n";
      return 1;
    }
    out << "  <?define " << definition.variable << " = \"" << definition.value << "\" ?>\n";
  }
  out << "  <?define TypesSupported = \"" << talopts::kTypesSupported << "\" ?>\n"
      << "</Include>\n";
  return out.good() ? 0 : 1;
}
