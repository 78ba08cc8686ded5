// talbench.exe: the time of one TalGetStartOptions call of the real tal64.dll, loaded by name,
// on the station of the prefix it runs in, against two ways of reading the same settings
// without the library:
//   raw     the reads the reading needs, in this process, with the fewest platform calls: the
//           Winlogon value; one connection to the service control manager and each service's
//           configuration; each policy key opened once and each of its values read; the test
//           of the menu folder;
//   script  the same reads as an administrator's batch file run by cmd.exe: one "reg query"
//           per value and one per service's start type.
// Google Benchmark is not built for MinGW, so the timing is a small loop over
// QueryPerformanceCounter: each measurement repeats the call for at least a set time, and the
// median of several measurements is reported.
//
//   talbench.exe [--expect WORD] [--script-runs N]
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "handles.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "start_options.h"

namespace {

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// Seconds per call: the median of `measurements` runs of at least `minimum` seconds each.
template <typename Call>
double PerCall(Call call, double minimum, int measurements) {
  std::vector<double> perCall;
  for (int m = 0; m < measurements; ++m) {
    long calls = 0;
    const double start = Now();
    double elapsed = 0;
    do {
      call();
      ++calls;
      elapsed = Now() - start;
    } while (elapsed < minimum);
    perCall.push_back(elapsed / static_cast<double>(calls));
  }
  std::sort(perCall.begin(), perCall.end());
  return perCall[perCall.size() / 2];
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "talbench: %s\n", what.c_str());
  std::exit(1);
}

// ---- the raw reads --------------------------------------------------------------------------

using tal::kWinlogonKey;
constexpr const wchar_t* kMenuFolder = L"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX";
constexpr REGSAM kRead = KEY_READ | KEY_WOW64_64KEY;

struct PolicyKey {
  HKEY root;
  std::string subkey;
  std::vector<const char*> values;
};

std::vector<PolicyKey> PolicyKeys() {
  std::map<std::pair<HKEY, std::string>, std::vector<const char*>> byKey;
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) byKey[{row.root, row.subkey}].push_back(row.valueName);
  }
  std::vector<PolicyKey> keys;
  for (auto& [key, values] : byKey) keys.push_back({key.first, key.second, values});
  return keys;
}

std::vector<const char*> ServiceNames() {
  std::vector<const char*> names;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry& row : tal::Rows(group.rows)) names.push_back(row.keyName);
  }
  return names;
}

// Each part of one pass over everything the reading looks at returns the reads that succeeded.
int ReadRegistry(const std::vector<PolicyKey>& policies) {
  int read = 0;
  tal::RegKey key;
  if (tal::OpenKey(key, HKEY_LOCAL_MACHINE, kWinlogonKey, kRead) == ERROR_SUCCESS) {
    char value[2];
    DWORD size = sizeof value;
    if (RegQueryValueExA(key.get(), "AutoAdminLogon", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
        ERROR_SUCCESS) {
      ++read;
    }
    key.reset();
  }
  for (const PolicyKey& policy : policies) {
    if (tal::OpenKey(key, policy.root, policy.subkey.c_str(), kRead) != ERROR_SUCCESS) continue;
    for (const char* name : policy.values) {
      DWORD data = 0;
      DWORD type = 0;
      DWORD size = sizeof data;
      if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS) {
        ++read;
      }
    }
    key.reset();
  }
  return read;
}

int ReadServices(const std::vector<const char*>& services) {
  int read = 0;
  const tal::ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
  if (!manager) return 0;
  alignas(QUERY_SERVICE_CONFIGA) static char config[8192];
  for (const char* name : services) {
    if (const tal::ServiceHandle service{OpenServiceA(manager.get(), name, SERVICE_QUERY_CONFIG)}) {
      DWORD needed = 0;
      if (QueryServiceConfigA(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGA*>(config), sizeof config,
                              &needed)) {
        ++read;
      }
    }
  }
  return read;
}

int TestMenuFolder() {
  wchar_t menu[MAX_PATH];
  const DWORD length = ExpandEnvironmentStringsW(kMenuFolder, menu, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return 0;
  const bool present = PathFileExistsW(menu) && !PathIsDirectoryEmptyW(menu);
  return present || !present;  // answered either way
}

int RawReads(const std::vector<PolicyKey>& policies, const std::vector<const char*>& services) {
  return ReadRegistry(policies) + ReadServices(services) + TestMenuFolder();
}

// ---- the script -----------------------------------------------------------------------------

std::string RootName(HKEY root) { return root == HKEY_CURRENT_USER ? "HKCU" : "HKLM"; }

// The administrator's batch file. Wine's sc.exe has no "qc", so each service's start type is
// read from its key, which is where the service control manager keeps it.
std::string Script(const std::vector<PolicyKey>& policies, const std::vector<const char*>& services) {
  std::string script = "@echo off\r\n";
  const auto query = [&script](const std::string& key, const std::string& value) {
    script += "reg query \"" + key + "\" /v \"" + value + "\" /reg:64 >nul 2>&1\r\n";
  };
  query(std::string("HKLM\\") + kWinlogonKey, "AutoAdminLogon");
  for (const char* name : services) query(std::string("HKLM\\SYSTEM\\CurrentControlSet\\Services\\") + name, "Start");
  for (const PolicyKey& policy : policies) {
    for (const char* name : policy.values) query(RootName(policy.root) + "\\" + policy.subkey, name);
  }
  script += "dir /b /a \"%LOCALAPPDATA%\\Microsoft\\Windows\\WinX\" >nul 2>&1\r\n";
  return script;
}

void RunScript(const std::string& path) {
  std::string command = "cmd.exe /c \"" + path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    Fail("cannot start cmd.exe (error " + std::to_string(GetLastError()) + ")");
  }
  const tal::KernelHandle thread(process.hThread);
  const tal::KernelHandle child(process.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
}

std::uint32_t Number(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)); }

std::string Hex(std::uint32_t value) {
  char out[16];
  std::snprintf(out, sizeof out, "0x%X", value);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t expected = 0x003;
  int scriptRuns = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--expect") {
      expected = Number(argv[i + 1]);
    } else if (option == "--script-runs") {
      scriptRuns = std::max(1, static_cast<int>(Number(argv[i + 1])));
    } else {
      Fail("unknown option " + option);
    }
  }

  HMODULE library = LoadLibraryA("tal64.dll");
  if (library == nullptr) Fail("cannot load tal64.dll (error " + std::to_string(GetLastError()) + ")");
  const auto get = reinterpret_cast<TalGetStartOptionsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "TalGetStartOptions")));
  if (get == nullptr) Fail("tal64.dll exports no TalGetStartOptions");

  // The station must read cleanly, or the timing would be of some other path.
  char text[4096] = "";
  std::uint32_t options = 0;
  const std::uint32_t result = get(&options, text, sizeof text);
  if (result != TAL_STATUS_OK || options != expected) {
    std::fprintf(stderr, "%s", text);
    Fail("the station reads as " + Hex(options) + " with result " + Hex(result) + ", not as " + Hex(expected) +
         " with TAL_STATUS_OK");
  }
  const std::vector<PolicyKey> policies = PolicyKeys();
  const std::vector<const char*> services = ServiceNames();
  int values = 0;
  for (const PolicyKey& policy : policies) values += static_cast<int>(policy.values.size());
  const int reads = 1 + static_cast<int>(services.size()) + values + 1;
  if (RawReads(policies, services) != reads) Fail("some raw read failed on this station");

  const double library_s = PerCall(
      [&] {
        text[0] = '\0';
        get(&options, text, sizeof text);
      },
      1.0, 5);
  const double raw_s = PerCall([&] { RawReads(policies, services); }, 1.0, 5);
  const double registry_s = PerCall([&] { ReadRegistry(policies); }, 0.5, 3);
  const double services_s = PerCall([&] { ReadServices(services); }, 0.5, 3);
  const double folder_s = PerCall([&] { TestMenuFolder(); }, 0.5, 3);

  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string scriptPath = std::string(folder) + "talbench-read.cmd";
  std::ofstream(scriptPath, std::ios::binary) << Script(policies, services);
  RunScript(scriptPath);  // once untimed: the first start of reg.exe loads more
  const double script_s = PerCall([&] { RunScript(scriptPath); }, 0.0, scriptRuns);
  DeleteFileA(scriptPath.c_str());

  std::printf("reads per pass: %d (the Winlogon value, %zu services, %d policy values in %zu keys, the menu folder)\n",
              reads, services.size(), values, policies.size());
  std::printf("TalGetStartOptions  %10.1f us per call\n", library_s * 1e6);
  std::printf("raw reads           %10.1f us per pass (registry %.1f, services %.1f, menu folder %.1f)\n",
              raw_s * 1e6, registry_s * 1e6, services_s * 1e6, folder_s * 1e6);
  std::printf("script (cmd + reg)  %10.1f us per run (median of %d)\n", script_s * 1e6, scriptRuns);
  std::printf("library / raw reads    %6.2f\n", library_s / raw_s);
  std::printf("script / library       %6.0f\n", script_s / library_s);
  return 0;
}
