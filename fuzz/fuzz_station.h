// A simulated station made from fuzz input: the security-status answers, the Winlogon value,
// the stored credentials, every service of both groups, every policy value, denied keys and
// services, the menu folder and its backup, the profile path, the caller's COM apartment, and
// one platform failure (once, or from then on) at any point of the call.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim/sim.h"
#include "start_options.h"

namespace fuzz {

using tal::kAutologonKey;
using tal::kServicesKey;
using tal::kWinlogonKey;

inline std::string ProfileFolder(const char* name) {
  return sim::LocalAppData() + "/Microsoft/Windows/" + name;
}

using sim::Tree;
using sim::ReadTree;

inline sim::RegValue AnyValue(FuzzedDataProvider& in) {
  sim::RegValue value;
  value.type = in.ConsumeIntegralInRange<DWORD>(0, 11);
  value.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 48));
  return value;
}

inline void MakeFolder(FuzzedDataProvider& in, const std::string& path, const char* mark) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return;  // absent
    case 1:
      sim::MakeFolder(path);
      return;
    case 2:  // a file where the folder belongs
      sim::WriteFile(path, mark);
      return;
    default:
      sim::WriteFile(path + "/Group1/01.lnk", mark);
      if (in.ConsumeBool()) sim::WriteFile(path + "/top.lnk", mark);
      return;
  }
}

struct Station {
  bool secure = false;  // what IsSecureMode() answers
  std::optional<Tree> menu;
  std::optional<Tree> backup;
};

// Leaves the simulated station as a reset leaves it once an input is done, so that every input
// frees what it allocated and libFuzzer's leak check, which runs an input again whenever it
// allocated more than it freed, runs only for a real leak.
struct Teardown {
  Teardown() = default;
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() { sim::Reset(); }
};

// A blank station, then everything the library reads, each from the input.
inline Station MakeStation(FuzzedDataProvider& in) {
  sim::Reset();
  sim::SetTracing(false);  // a string per site call is most of the cost of an input
  Station station;
  const int secureStatus = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-1, 2) : in.ConsumeIntegral<int>();
  sim::SetSecureStatus(secureStatus);
  station.secure = secureStatus == 1;
  sim::SetDomainController(in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 1) : in.ConsumeIntegral<int>());

  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;
    case 1: sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", "operator"); break;
    case 2: sim::SetValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", AnyValue(in)); break;
    default: sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey); break;
  }
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey);
    sim::DenyKey(HKEY_LOCAL_MACHINE, kAutologonKey, fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write));
  }

  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: sim::CreateKey(HKEY_LOCAL_MACHINE, kWinlogonKey); break;  // no value
    case 1: sim::SetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", AnyValue(in)); break;
    case 2: sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "0"); break;
    default: sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1"); break;
  }
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogonKey, fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write));
  }

  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: break;  // not installed
        case 1: sim::AddService(row->keyName, in.ConsumeIntegral<DWORD>(),
                                in.ConsumeBool() ? sim::ServiceKey::Created : sim::ServiceKey::Missing); break;
        case 2: sim::AddService(row->keyName, in.ConsumeIntegralInRange<DWORD>(0, 4)); break;
        case 3: sim::AddService(row->keyName, SERVICE_DISABLED); break;
        default: sim::AddService(row->keyName, row->onStartType); break;
      }
      if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        sim::DenyService(row->keyName, fuzz::AnyOf(in, sim::ServiceRights::Query, sim::ServiceRights::Change));
      }
    }
  }
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) sim::DenyManager(fuzz::AnyOf(in, sim::ManagerRights::Read, sim::ManagerRights::Create));

  // Policy tables as a whole (off, enforced, or row by row), so that every desktop mode is near.
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    for (const tal::PolicyEntry* row = table.rows; row->subkey != nullptr; ++row) {
      const int rowKind = kind == 3 ? in.ConsumeIntegralInRange<int>(0, 4) : kind;
      switch (rowKind) {
        case 0: break;  // not set
        case 1: sim::SetDword(row->root, row->subkey, row->valueName, row->enforcedValue); break;
        case 2: sim::SetDword(row->root, row->subkey, row->valueName, 0); break;
        case 3: sim::SetDword(row->root, row->subkey, row->valueName, in.ConsumeIntegral<std::uint32_t>()); break;
        default: sim::SetValue(row->root, row->subkey, row->valueName, AnyValue(in)); break;
      }
    }
  }
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    const char* subkeys[] = {tal::kExplorerPolicies, tal::kSystemPolicies, tal::kPoliciesKey};
    const HKEY root = in.ConsumeBool() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const char* subkey = subkeys[in.ConsumeIntegralInRange<int>(0, 2)];
    sim::CreateKey(root, subkey);
    sim::DenyKey(root, subkey, fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write));
  }

  MakeFolder(in, ProfileFolder("WinX"), "menu");
  MakeFolder(in, ProfileFolder("WinX.TalBak"), "backup");
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    sim::ProtectFromDeletion(ProfileFolder(in.ConsumeBool() ? "WinX" : "WinX.TalBak"),
                             in.ConsumeBool() ? sim::DeletionAnswer::Success : sim::DeletionAnswer::Failure);
  }
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: sim::RemoveEnvironmentVariable("LOCALAPPDATA"); break;
    case 1: sim::SetEnvironmentVariable("LOCALAPPDATA", "C:\\" + std::string(in.ConsumeIntegralInRange<std::size_t>(200, 300), 'p')); break;
    default: break;
  }
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: sim::JoinApartment(sim::Apartment::Multithreaded); break;
    case 1: sim::JoinApartment(sim::Apartment::SingleThreaded); break;
    default: break;
  }
  station.menu = ReadTree(ProfileFolder("WinX"));
  station.backup = ReadTree(ProfileFolder("WinX.TalBak"));
  return station;
}

// One failure at a site call of the call to come (k 0: none), once or from then on.
struct Fault {
  std::uint64_t at = 0;
  sim::FaultMode mode = sim::FaultMode::Once;

  explicit Fault(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return;
    at = in.ConsumeIntegralInRange<std::uint64_t>(1, 320);
    mode = in.ConsumeBool() ? sim::FaultMode::Once : sim::FaultMode::FromThenOn;
  }
  // Counts from the next site call.
  void Arm() const {
    sim::ResetCallCounters();
    if (at != 0) sim::FailAt(at, mode);
  }
};

inline void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

inline bool IsResult(std::uint32_t result) {
  return result == TAL_STATUS_OK || result == TAL_STATUS_ADJUSTED || result == TAL_STATUS_ERROR;
}

// Every entry the source held is in the source or the destination.
inline bool KeptEntries(const std::optional<Tree>& source, const std::optional<Tree>& sourceAfter,
                        const std::optional<Tree>& destinationAfter) {
  if (!source) return true;
  for (const auto& [path, content] : *source) {
    const bool inSource = sourceAfter && sourceAfter->count(path) && sourceAfter->at(path) == content;
    const bool inDestination = destinationAfter && destinationAfter->count(path) && destinationAfter->at(path) == content;
    if (!inSource && !inDestination) return false;
  }
  return true;
}

}  // namespace fuzz
