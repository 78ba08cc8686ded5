// tal64.dll as talopts uses it: loaded by its full path from the folder of talopts.exe, both
// exports found, each call made with a fresh diagnostics buffer.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "report.h"
#include "start_options.h"

namespace talopts {

inline constexpr const wchar_t* kLibraryFile = L"tal64.dll";

// The full path of tal64.dll beside this program; empty when the program's folder is unknown.
std::wstring LibraryPath();

class TalLibrary {
 public:
  // Loads the library and finds both exports. On failure, null, and error says what is
  // missing: the file, a library it needs, or an export.
  static std::unique_ptr<TalLibrary> Load(std::string& error);

  Reading Get() const;
  // Calls TalSetStartOptions and fills in the answer and its diagnostics.
  void Set(Setting& setting) const;

 private:
  struct Unload {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };
  using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, Unload>;

  TalLibrary(Module module, TalGetStartOptionsFn get, TalSetStartOptionsFn set)
      : module_(std::move(module)), get_(get), set_(set) {}

  Module module_;
  TalGetStartOptionsFn get_;
  TalSetStartOptionsFn set_;
};

}  // namespace talopts
