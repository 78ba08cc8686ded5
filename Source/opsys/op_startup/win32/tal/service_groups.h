// The two service groups that the start options switch, and the operations that read and set
// the configured start type of their services. No service is started or stopped here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tal {

struct ServiceEntry {
  const char* keyName;       // service name, and its key under SYSTEM\CurrentControlSet\Services
  std::uint32_t onStartType;  // start type while the group is on
  std::uint32_t secureOnly;   // non-zero: takes part only on a secured station
  std::uint32_t ifInstalled;  // non-zero: takes part only while the service's key exists
  const char* displayName;    // name used in diagnostic lines
};

// Each table ends with a row whose key name is empty.
extern const ServiceEntry ServicesGroup[];
extern const ServiceEntry MeshGroup[];

// The rows of a group, without its terminator.
std::span<const ServiceEntry> Rows(const ServiceEntry* group);

// Both groups, in the order in which they are read and applied, with the bit of the start
// options that each one switches. Everything else that needs the list of groups (the tests,
// the fuzz targets, the benchmarks) takes it from here.
struct ServiceGroup {
  const char* name;
  const ServiceEntry* rows;
  std::uint32_t option;
};
inline constexpr std::size_t kServiceGroupCount = 2;
extern const ServiceGroup ServiceGroups[kServiceGroupCount];
// Every service row of both groups.
std::size_t ServiceRowCount();

bool ServiceKeyExists(const char* name);
// startType is written only on success.
bool QueryServiceStartType(const char* name, std::uint32_t& startType);
bool SetServiceStartType(const char* name, std::uint32_t startType);

constexpr std::size_t kServiceTextSize = 1000;

// The buffers that the group operations hand their texts back in. They belong to the caller,
// who keeps them while it uses a text, so that no call can ever see another call's text; each
// is overwritten by the next call with the same buffers that hands back a text of its kind.
struct ServiceTexts {
  char access[kServiceTextSize] = "";
  char startType[kServiceTextSize] = "";
  char update[kServiceTextSize] = "";
};

// True when every applicable row stands at its on-state start type. On false, at most one
// text comes back: accessText when some service could not be read, else startTypeText when
// the group is partly on. A text is stored only into an out-parameter that is null on entry;
// it points into texts.
bool CheckServiceGroup(const ServiceEntry* group, bool secure, ServiceTexts& texts,
                       const char*& accessText, const char*& startTypeText);
// Sets every applicable row to its on-state start type (on) or to disabled (off). On false,
// failureText may name the services that could not be updated; it points into texts.
bool ApplyServiceGroup(const ServiceEntry* group, bool on, bool secure, ServiceTexts& texts,
                       const char*& failureText);

}  // namespace tal
