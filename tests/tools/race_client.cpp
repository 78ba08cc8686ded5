// The callers of the race between changes (scripts/race-wine.sh), of the kills of a change
// (scripts/kill-wine.sh) and of the menu probes (scripts/menu-cycles-wine.sh and
// scripts/menu-kill-wine.sh): each run is one process that loads tal64.dll beside it, as any
// caller does, and makes one kind of call.
//   race_client set WORD         one TalSetStartOptions; prints "set WORD -> RESULT"
//   race_client get              one TalGetStartOptions; prints "WORD RESULT"
//   race_client watch STOPFILE   readings one after another until STOPFILE exists; one line each
//   race_client hold MS MARKER   takes the station-wide lock as a change does under Wine (by its
//                                global name), makes MARKER.held, keeps it MS milliseconds, makes
//                                MARKER, then releases it
//   race_client abandon          takes the station-wide lock and ends without releasing it, as a
//                                change that dies halfway does
//   race_client keep MARKER      opens the station-wide lock without waiting for it, makes MARKER,
//                                and keeps its handle until MARKER is removed: a lock whose holder
//                                dies then outlives it, abandoned, as when a reader waits for it
//   race_client settings         what a word switches, from the library's own tables: the line
//                                "logon BIT" (the option of manual logon), then a line
//                                "service NAME BIT START-TYPE-WHEN-ON" for each service row, and
//                                "line menu TEXT": the reading's line for menu folders that
//                                disagree with the policies, as talopts shows it
//   race_client station WORD...  what the registry holds of the desktop, read directly and not
//                                through the library: a line "policy KEY NAME NOW WANTED..." for
//                                each policy row (NOW its REG_DWORD, WANTED what a change to each
//                                WORD writes there), then "record NOW" (the user's record of
//                                where their menu is) and "mark NOW" (the mark of a change in
//                                progress); "none" for a value that is missing or no REG_DWORD
//   race_client cycles N FIRST SECOND
//                                with its thread in the multithreaded apartment, N times: sets FIRST
//                                and reads, sets SECOND and reads; each change must return OK and
//                                each reading the word just set with OK. Prints a line for each
//                                call that did not, then "cycles: N, calls that failed: F"; exit
//                                status 1 when one failed or the thread left its apartment
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_options.h"
#include "diagnostic_lines.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"
#include "station_lock.h"
#include "win32_station.h"

namespace {

const char* ResultName(std::uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK: return "OK";
    case TAL_STATUS_ADJUSTED: return "ADJUSTED";
    case TAL_STATUS_ERROR: return "ERROR";
  }
  return "?";
}

int Usage() {
  std::fprintf(stderr,
               "usage: race_client set WORD | get | watch STOPFILE | hold MS MARKER | abandon | keep MARKER | settings"
               " | station WORD... | cycles N FIRST SECOND\n");
  return 2;
}

// Under its global name: Wine, where the race runs, offers no private namespaces.
HANDLE TakeStationLock() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, tal::kStationLockGlobalName.data());
  if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "cannot take the station-wide lock: error %lu\n", GetLastError());
    std::exit(3);
  }
  return mutex;
}

void MakeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

std::uint32_t Word(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)); }

// A REG_DWORD as it stands, or "none".
std::string Dword(HKEY root, const char* key, const char* name) {
  const std::optional<win32station::RegistryValue> value = win32station::GetValue(root, key, name);
  if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) return "none";
  DWORD data = 0;
  std::memcpy(&data, value->data.data(), sizeof data);
  return std::to_string(data);
}

int PrintStation(const std::vector<std::uint32_t>& words) {
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) {
      const bool user = static_cast<HKEY>(row.root) == HKEY_CURRENT_USER;
      std::printf("policy %s\\%s %s %s", user ? "HKCU" : "HKLM", row.subkey, row.valueName,
                  Dword(row.root, row.subkey, row.valueName).c_str());
      for (const std::uint32_t word : words) {
        std::printf(" %u", tal::Enforces(tal::DesktopModeOf(word), table.rows) ? row.enforcedValue : 0u);
      }
      std::printf("\n");
    }
  }
  std::printf("record %s\n", Dword(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue).c_str());
  std::printf("mark %s\n", Dword(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue).c_str());
  return 0;
}

// Changes and readings one after another from a thread of the multithreaded apartment, as a
// service or an agent makes them; the apartment must be the same afterwards.
int Cycles(TalGetStartOptionsFn get, TalSetStartOptionsFn set, unsigned cycles, const std::uint32_t (&words)[2]) {
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) {
    std::fprintf(stderr, "cannot enter the multithreaded apartment\n");
    return 3;
  }
  unsigned failed = 0;
  for (unsigned cycle = 1; cycle <= cycles; ++cycle) {
    for (const std::uint32_t word : words) {
      char text[TAL_TEXT_CAPACITY] = "";
      std::uint32_t result = set(word, text, sizeof text);
      if (result != TAL_STATUS_OK) {
        ++failed;
        std::printf("cycle %u: set 0x%03x -> %s: %s\n", cycle, word, ResultName(result), text);
      }
      StartOptions read = 0;
      text[0] = '\0';
      result = get(&read, text, sizeof text);
      if (result != TAL_STATUS_OK || read != word) {
        ++failed;
        std::printf("cycle %u: after set 0x%03x read 0x%03x %s: %s\n", cycle, word, read, ResultName(result), text);
      }
    }
  }
  // Still in the multithreaded apartment: entering it again is S_FALSE, a single-threaded one
  // is refused. Each success is balanced.
  const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const HRESULT other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(again)) CoUninitialize();
  if (SUCCEEDED(other)) CoUninitialize();
  CoUninitialize();
  const bool kept = again == S_FALSE && other == RPC_E_CHANGED_MODE;
  if (!kept) std::printf("the thread left its apartment: 0x%08lx, 0x%08lx\n", again, other);
  std::printf("cycles: %u, calls that failed: %u\n", cycles, failed);
  return failed == 0 && kept ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "hold" && argc == 4) {
    HANDLE mutex = TakeStationLock();
    MakeFile(std::string(argv[3]) + ".held");
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)));
    MakeFile(argv[3]);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
  }
  if (verb == "keep" && argc == 3) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, tal::kStationLockGlobalName.data());
    if (mutex == nullptr) {
      std::fprintf(stderr, "cannot open the station-wide lock: error %lu\n", GetLastError());
      return 3;
    }
    MakeFile(argv[2]);
    while (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(20);
    CloseHandle(mutex);
    return 0;
  }
  if (verb == "settings" && argc == 2) {
    std::printf("logon 0x%x\n", TAL_OPT_MANUAL_LOGON);
    for (const tal::ServiceGroup& group : tal::ServiceGroups) {
      for (const tal::ServiceEntry& row : tal::Rows(group.rows)) {
        std::printf("service %s 0x%x %u\n", row.keyName, group.option, row.onStartType);
      }
    }
    const std::string_view menuLine = tal::lines::kMenuDisagrees;
    std::printf("line menu %.*s\n", static_cast<int>(menuLine.find_last_not_of("\t\n") + 1), menuLine.data());
    return 0;
  }
  if (verb == "station" && argc >= 2) {
    std::vector<std::uint32_t> words;
    for (int i = 2; i < argc; ++i) words.push_back(Word(argv[i]));
    return PrintStation(words);
  }
  if (verb == "abandon" && argc == 2) {
    TakeStationLock();
    ExitProcess(0);  // the lock is abandoned: its owner ends without releasing it
  }
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dll(self, length);
  dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"tal64.dll";
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load tal64.dll: error %lu\n", GetLastError());
    return 3;
  }
  const auto get = reinterpret_cast<TalGetStartOptionsFn>(reinterpret_cast<void*>(GetProcAddress(module, "TalGetStartOptions")));
  const auto set = reinterpret_cast<TalSetStartOptionsFn>(reinterpret_cast<void*>(GetProcAddress(module, "TalSetStartOptions")));
  if (get == nullptr || set == nullptr) return 3;

  const std::string command = argv[1];
  if (command == "cycles" && argc == 5) {
    return Cycles(get, set, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)), {Word(argv[3]), Word(argv[4])});
  }
  if (command == "set" && argc == 3) {
    const auto word = Word(argv[2]);
    char text[4096] = "";
    std::printf("set 0x%03x -> %s\n", word, ResultName(set(word, text, sizeof text)));
    return 0;
  }
  if (command == "get" && argc == 2) {
    StartOptions word = 0;
    const std::uint32_t result = get(&word, nullptr, 0);
    std::printf("0x%03x %s\n", word, ResultName(result));
    return 0;
  }
  if (command == "watch" && argc == 3) {
    const std::string stop = argv[2];
    while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
      StartOptions word = 0;
      const std::uint32_t result = get(&word, nullptr, 0);
      std::printf("0x%03x %s\n", word, ResultName(result));
      std::fflush(stdout);
    }
    return 0;
  }
  return Usage();
}
