// Start types of a service group keyed by service name, made from the library's own tables,
// so that a test names the services it is about and a row added to a group needs no word here.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "service_groups.h"

namespace start_types {

// A service of the group that is not named is not installed.
using StartTypes = std::map<std::string, std::uint32_t>;

inline constexpr std::uint32_t kDisabled = 4;  // SERVICE_DISABLED

// Every service of the group at its on-state start type, or disabled.
inline StartTypes GroupOn(const tal::ServiceEntry* group) {
  StartTypes types;
  for (const tal::ServiceEntry& row : tal::Rows(group)) types[row.keyName] = row.onStartType;
  return types;
}
inline StartTypes GroupOff(const tal::ServiceEntry* group) {
  StartTypes types;
  for (const tal::ServiceEntry& row : tal::Rows(group)) types[row.keyName] = kDisabled;
  return types;
}

// The options whose groups a test station has on, by name: the words the tests write (0x003 for
// the services and mesh networking on, say) stay true when a group is added to the library's
// tables, whose services such a station installs disabled.
inline constexpr const char* kGroupsOnAtAStation[] = {"services", "mesh"};

inline bool OnAtAStation(const tal::ServiceGroup& group) {
  for (const char* name : kGroupsOnAtAStation) {
    if (std::string(name) == group.name) return true;
  }
  return false;
}

// Every group's services as a test station has them, by the name of the option that switches
// the group.
inline std::map<std::string, StartTypes> StationGroups() {
  std::map<std::string, StartTypes> groups;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    groups[group.name] = OnAtAStation(group) ? GroupOn(group.rows) : GroupOff(group.rows);
  }
  return groups;
}

// The same with one service changed, or not installed; the service must be one of them.
inline StartTypes With(StartTypes types, const std::string& name, std::uint32_t startType) {
  if (types.count(name) == 0) throw std::logic_error("no service " + name + " in the group");
  types[name] = startType;
  return types;
}
inline StartTypes Without(StartTypes types, const std::string& name) {
  if (types.erase(name) == 0) throw std::logic_error("no service " + name + " in the group");
  return types;
}

// The diagnostic line of every row of the group, in table order: fixedText, the display name,
// "!\t\n" (the form of the library's lines about services).
inline std::string EveryRowLine(const char* fixedText, const tal::ServiceEntry* group) {
  std::string lines;
  for (const tal::ServiceEntry& row : tal::Rows(group)) lines += std::string(fixedText) + row.displayName + "!\t\n";
  return lines;
}

// The same for every row of both groups, group by group.
inline std::string EveryServiceLine(const char* fixedText) {
  std::string lines;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) lines += EveryRowLine(fixedText, group.rows);
  return lines;
}

}  // namespace start_types
