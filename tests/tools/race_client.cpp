// The callers of the race between changes (scripts/race-wine.sh) and of the kills of a change
// (scripts/kill-wine.sh): each run is one process that loads tal64.dll beside it, as any caller
// does, and makes one kind of call.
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
//                                "service NAME BIT START-TYPE-WHEN-ON" for each service row
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "service_groups.h"
#include "start_options.h"
#include "station_lock.h"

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
               "usage: race_client set WORD | get | watch STOPFILE | hold MS MARKER | abandon | keep MARKER | settings\n");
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
    return 0;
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
  if (command == "set" && argc == 3) {
    const auto word = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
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
