// tal64.dll as talopts and the dialog use it: loaded by its full path from the folder of the
// program, both exports found, each call made with a fresh diagnostics buffer and its answer
// decoded there; orvsec64.dll, which it loads beside it, asked the same two questions the library
// asks; one connection to the service control manager held while the library is in use; and the
// station of the change sequence: its calls and the station-wide lock.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "change.h"
#include "handles.h"
#include "reading.h"
#include "start_options.h"
#include "station_facts.h"
#include "station_lock.h"

namespace talopts {

inline constexpr const wchar_t* kLibraryFile = L"tal64.dll";
inline constexpr const wchar_t* kSecurityLibraryFile = L"orvsec64.dll";

// The full path of a file beside this program; empty when the program's folder is unknown.
std::wstring BesideProgram(const wchar_t* file);
inline std::wstring LibraryPath() { return BesideProgram(kLibraryFile); }

// What a file's version resource says: "1.2.3.4", and whether the file is marked as a special
// build (the stand-in orvsec64.dll of the tests is); nullopt when it has none.
struct FileVersionInfo {
  std::string version;
  bool standIn = false;
};
std::optional<FileVersionInfo> FileVersion(const std::wstring& path);

class TalLibrary {
 public:
  // Loads the library and finds both exports. On failure, null, and error says what is
  // missing: the file, orvsec64.dll, another library it needs, or an export.
  static std::unique_ptr<TalLibrary> Load(std::string& error);
  TalLibrary(const TalLibrary&) = delete;
  TalLibrary& operator=(const TalLibrary&) = delete;

  // A reading, decoded with what orvsec64.dll answers.
  Reading Get() const;
  SetAnswer Set(std::uint32_t word) const;

  // What orvsec64.dll answers, read as the library reads it: secured when getSecureStatus is 1,
  // a domain controller when getDomainController is not 0. nullopt when it lacks the export.
  std::optional<bool> Secured() const;
  std::optional<bool> DomainController() const;

  const std::wstring& path() const { return path_; }

 private:
  static void Unload(HMODULE module) noexcept { FreeLibrary(module); }
  using Module = tal::UniqueHandle<tal::NullIsInvalid<HMODULE, Unload>>;
  using StatusFn = int (*)();

  TalLibrary(std::wstring path, Module module, TalGetStartOptionsFn get, TalSetStartOptionsFn set)
      : path_(std::move(path)), module_(std::move(module)), get_(get), set_(set) {}

  std::wstring path_;
  Module module_;
  TalGetStartOptionsFn get_;
  TalSetStartOptionsFn set_;
  StatusFn secureStatus_ = nullptr;
  StatusFn domainController_ = nullptr;
  // Held open so that the library's own connections, each opened and closed per service, find
  // the client's binding to the service control manager already made: under Wine the binding is
  // rebuilt whenever a process's last connection closes.
  tal::ServiceHandle manager_;
};

// The facts of the station a reading depends on: what orvsec64.dll answers through the library
// loaded, the user this process runs as, and, on a secured station, whether logon credentials
// are stored (the rules read them only there).
StationFacts FactsOf(const TalLibrary& library);

// The station of the change sequence on tal64.dll: its two calls, and the station-wide lock
// taken as the library takes it, on the thread that makes the calls.
class LibraryStation final : public Station {
 public:
  explicit LibraryStation(const TalLibrary& library) : library_(library) {}

  Reading Get() override { return library_.Get(); }
  SetAnswer Set(std::uint32_t word) override { return library_.Set(word); }
  std::optional<DiagnosticLine> Lock() override;
  void Unlock() noexcept override { lock_.reset(); }

 private:
  const TalLibrary& library_;
  std::optional<tal::StationLock> lock_;
};

}  // namespace talopts
