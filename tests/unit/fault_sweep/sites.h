// What each site call of a fault-free run was for, told by what it touched: the part of the
// station it belongs to, so that the sweep can say what its failure must do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace sweep {

// What a site call of a fault-free run was for. Closing and releasing calls are Release
// whatever they close: a failing one must change nothing. Unknown: a call that touches
// something the sweep does not know, which it names and does not fail.
enum class Purpose { Lock, Reading, Marker, Winlogon, Credentials, Service, Policy, Menu, Record, Release, Unknown };

struct Site {
  sim::Call call;
  Purpose part;
  int row = -1;  // the service or policy row
  bool probe = false;  // a size probe, which a larger size told is no failure for
  std::string subject;  // what it touched, for the names of sites the sweep does not know
  bool inReading = false;  // part of the reading a change makes of the options in force
};

// A failure that the library must take in its stride: a failing close, a size probe told of
// more room than it needs, or no boundary descriptor, which is what a platform without private
// namespaces answers: the lock is then taken under its global name.
bool Harmless(const Site& site, const sim::Failure& failure);
bool IsLockCall(sim::Call c);
// The refusal of a change whose lock call failed once in this way.
const char* LockRefusal(const Site& site, const sim::Failure& way);

// A registry subject: "HKLM\<key>", or "HKLM\<key> "<value>"".
struct RegistrySubject {
  std::string key;
  std::optional<std::string> value;
};
RegistrySubject SplitRegistrySubject(const std::string& subject);
bool SameName(const std::string& a, const std::string& b);
// The Windows form of a path of the sim, as the library names it.
std::string LibraryPath(const std::filesystem::path& path);

// Every site call by what it touched: releases as releases, a call that names nothing of its own
// as the next one that does, a key opened for a policy as the row its next call names.
std::vector<Site> ByWhatTheyTouch(const std::vector<sim::TracedCall>& trace);
// The reading, with a check that every row of the tables was reached.
std::vector<Site> ClassifyReading(const std::vector<sim::TracedCall>& trace, bool secure);
// Applying: the lock, the reading (readingCalls calls), then the writes.
std::vector<Site> ClassifyApplying(const std::vector<sim::TracedCall>& trace, std::size_t readingCalls, bool secure);
// The sites the sweep does not know, named once each at the end of a sweep.
void ReportUnknownSites(const std::vector<Site>& sites);

std::string Name(const Site& site);
std::string Where(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites,
                  const std::optional<sim::Failure>& failure);
// The ways the k-th call is made to fail: once, in each way its site fails; from then on, each
// site in its first way.
std::vector<std::optional<sim::Failure>> WaysToFail(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites);

}  // namespace sweep
