#include "service_groups.h"

#include <algorithm>
#include <string>

#include "bounded_text.h"
#include "diagnostic_lines.h"
#include "handles.h"
#include "option_table.h"
#include "registry_paths.h"
#include "start_options.h"

namespace tal {

constexpr ServiceEntry ServicesGroup[] = {
    // key name            on-state start type   secure-only  if-installed  display name
    {"Brenmoor",           SERVICE_AUTO_START,   0,           0,            "FBX protocol driver"},
    {"BrenShmService",     SERVICE_AUTO_START,   0,           0,            "Brenmoor Shared Memory service"},
    {"OrvaneLauncher",     SERVICE_AUTO_START,   0,           0,            "Orvane Launcher"},
    {"PosixLayerService",  SERVICE_AUTO_START,   0,           0,            "PosixLayer service"},
    {"MLNKMonitor",        SERVICE_AUTO_START,   0,           0,            "MLNK Monitor service"},
    {"ClockSync",          SERVICE_DISABLED,     0,           0,            "Clock Sync"},
    {"",                   0,                    0,           0,            "End of List"},
};

constexpr ServiceEntry MeshGroup[] = {
    // key name            on-state start type   secure-only  if-installed  display name
    {"MLNK",               SERVICE_DEMAND_START, 0,           0,            "MLNK protocol driver"},
    {"Mlnk_Miniport",      SERVICE_DEMAND_START, 0,           0,            "MLNK miniport driver"},
    {"",                   0,                    0,           0,            "End of List"},
};

namespace {

// A group named as the option that switches it.
constexpr ServiceGroup Group(const ServiceEntry* rows, StartOptions option) {
  for (const StartOption& row : kStartOptions) {
    if (row.bit == option) return {row.name, rows, option};
  }
  return {nullptr, rows, option};
}

}  // namespace

constexpr ServiceGroup ServiceGroups[kServiceGroupCount] = {
    Group(ServicesGroup, TAL_OPT_SERVICES),
    Group(MeshGroup, TAL_OPT_MESH),
};

namespace {

// Every group has an option of its own that switches a service group, and together they are
// every such option: two groups on one bit would both follow it, and a bit without a group
// would switch nothing.
constexpr bool OneGroupPerOption() {
  StartOptions bits = 0;
  for (const ServiceGroup& group : ServiceGroups) {
    if (group.name == nullptr || group.rows == nullptr || (bits & group.option) != 0) return false;
    bits |= group.option;
  }
  return bits == OptionsSwitching(Setting::ServiceGroup);
}
static_assert(OneGroupPerOption(), "every option that switches a service group has one group of its own");

}  // namespace

std::span<const ServiceEntry> Rows(const ServiceEntry* group) {
  std::size_t count = 0;
  while (group[count].keyName[0] != '\0') ++count;
  return {group, count};
}

std::size_t ServiceRowCount() {
  std::size_t count = 0;
  for (const ServiceGroup& group : ServiceGroups) count += Rows(group.rows).size();
  return count;
}

namespace {

constexpr std::size_t kTextSize = kServiceTextSize;

constexpr std::size_t Length(const char* text) { return std::char_traits<char>::length(text); }

// Every line one text of a group can hold, each with the longest of the fixed texts, and its
// terminator: a group's text never loses a line inside the library.
constexpr std::size_t LongestGroupText() {
  const std::size_t prefix = std::max({Length(lines::kServiceUnreadable), Length(lines::kServiceStartTypeWrong),
                                       Length(lines::kServiceNotUpdated)});
  std::size_t longest = 0;
  for (const ServiceGroup& group : ServiceGroups) {
    std::size_t size = 1;
    for (const ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      size += prefix + Length(row->displayName) + Length(lines::kServiceLineEnd);
    }
    longest = std::max(longest, size);
  }
  return longest;
}
static_assert(LongestGroupText() <= kTextSize, "a group's text holds a line for each of its services");

bool IsApplicable(const ServiceEntry& row, bool secure) {
  if (row.secureOnly != 0 && !secure) return false;
  return row.ifInstalled == 0 || ServiceKeyExists(row.keyName);
}

void AppendServiceLine(char (&list)[kTextSize], const char* fixedText, const ServiceEntry& row) {
  BoundedAppend(list, kTextSize, fixedText);
  BoundedAppend(list, kTextSize, row.displayName);
  BoundedAppend(list, kTextSize, lines::kServiceLineEnd);
}

// Copies a working list into its text buffer and hands it back, unless the caller's
// out-parameter already holds a text.
bool HandBack(const char (&list)[kTextSize], char (&buffer)[kTextSize], const char*& text) {
  if (text != nullptr) return false;
  BoundedCopy(buffer, kTextSize, list);
  text = buffer;
  return true;
}

}  // namespace

bool ServiceKeyExists(const char* name) {
  if (name == nullptr) return false;
  RegKey services;
  if (OpenKey(services, HKEY_LOCAL_MACHINE, kServicesKey, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS) {
    return false;
  }
  RegKey service;
  return OpenKey(service, services.get(), name, KEY_READ | KEY_WOW64_64KEY) == ERROR_SUCCESS;
}

bool QueryServiceStartType(const char* name, std::uint32_t& startType) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
  if (!manager) return false;
  ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_CONFIG));
  if (!service) return false;

  // The probe with no buffer must fail for want of room and say how much it needs.
  DWORD needed = 0;
  if (QueryServiceConfigA(service.get(), nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  LocalMemory config(LocalAlloc(LMEM_FIXED, needed));
  if (!config) return false;
  auto* fields = static_cast<QUERY_SERVICE_CONFIGA*>(config.get());
  if (!QueryServiceConfigA(service.get(), fields, needed, &needed)) return false;
  startType = fields->dwStartType;
  return true;
}

bool SetServiceStartType(const char* name, std::uint32_t startType) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return false;
  ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
  if (!service) return false;
  return ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != FALSE;
}

bool CheckServiceGroup(const ServiceEntry* group, bool secure, ServiceTexts& texts,
                       const char*& accessText, const char*& startTypeText) {
  if (group[0].keyName[0] == '\0') return true;

  char accessList[kTextSize] = "";
  char startTypeList[kTextSize] = "";
  bool allOn = true;
  bool someEnabled = false;  // some applicable row read with a start type other than disabled
  for (const ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) {
    if (!IsApplicable(*row, secure)) continue;
    std::uint32_t startType = 0;
    if (!QueryServiceStartType(row->keyName, startType)) {
      AppendServiceLine(accessList, lines::kServiceUnreadable, *row);
      allOn = false;
      continue;
    }
    if (startType != row->onStartType) {
      AppendServiceLine(startTypeList, lines::kServiceStartTypeWrong, *row);
      allOn = false;
    }
    if (startType != SERVICE_DISABLED) someEnabled = true;
  }
  if (allOn) return true;

  // An unreadable service outweighs wrong start types; a group that is wholly off says nothing.
  if (accessList[0] != '\0' && HandBack(accessList, texts.access, accessText)) return false;
  if (someEnabled) HandBack(startTypeList, texts.startType, startTypeText);
  return false;
}

bool ApplyServiceGroup(const ServiceEntry* group, bool on, bool secure, ServiceTexts& texts,
                       const char*& failureText) {
  if (group[0].keyName[0] == '\0') return true;

  char failureList[kTextSize] = "";
  bool allSet = true;
  for (const ServiceEntry* row = group; row->keyName[0] != '\0'; ++row) {
    if (!IsApplicable(*row, secure)) continue;
    const std::uint32_t target = on ? row->onStartType : SERVICE_DISABLED;
    if (!SetServiceStartType(row->keyName, target)) {
      AppendServiceLine(failureList, lines::kServiceNotUpdated, *row);
      allSet = false;
    }
  }
  if (!allSet && failureList[0] != '\0') HandBack(failureList, texts.update, failureText);
  return allSet;
}

}  // namespace tal
