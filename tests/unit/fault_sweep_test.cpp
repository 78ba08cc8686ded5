// Every platform failure at every point of both exports, on stations of every kind.
//
// For each station shape the sweep makes the k-th site call fail, for k = 1, 2, ... until a
// call runs with no fault injected: once (only that call fails, in each way its site can fail)
// and from then on (that call and every later one fail). After every run it checks what must
// hold whatever failed: the caller's invalid-parameter handler is back, nothing is still held,
// the message buffer is terminated within its capacity and nothing past it was touched, the
// entries of the menu folder that a swap moves are still in its source, its destination or a
// folder set aside.
//
// It also predicts the exact outcome of every run, from the order in which the exports reach
// the station and from nothing the faulted run did. A failed read looks like a missing setting
// (a policy counts as not set, a service as missing, the Winlogon value as unreadable), so a
// read fails exactly like the fault-free read of a station without that setting; a failed
// write turns the result into an error with the setting's own line, leaves that one setting as
// it was and every other setting written; a failed close or release changes nothing; a failure
// while recording the change loses only the record. The menu step follows the library's own plan
// made from what its looks find, run by a model of its executor (fault_sweep/menu_model.h). From
// then on, every setting whose calls came before the first failure keeps what was written, every
// later one what it held, and the menu step again follows the model.
//
// The shapes, the station as a value, one run, what each call was for and the menu step's model
// each have their unit under fault_sweep/.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "consistency_rules.h"
#include "desktop_options.h"
#include "diagnostic_lines.h"
#include "fault_sweep/menu_model.h"
#include "fault_sweep/runs.h"
#include "fault_sweep/sites.h"
#include "fault_sweep/snapshot.h"
#include "fault_sweep/station_shapes.h"
#include "folder_entries.h"
#include "line_catalogue.h"
#include "power_user_menu.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim_test.h"
#include "support/lock_names.h"
#include "start_options.h"

namespace {

namespace fs = std::filesystem;
using namespace sweep;
using sim::Call;
using tal::kAutologonKey;
using tal::kWinlogonKey;

// ---- reading --------------------------------------------------------------------------------

class FaultSweep : public SimTest, public ::testing::WithParamInterface<Shape> {};

// The station that a failed read makes the reading see: the fault-free reading of it must give
// exactly what the failing one gave.
// A read of the stored user name told that it is longer than its buffer sees a long name.
bool SeesALongName(const Site& site, const sim::Failure& failure) {
  return site.part == Purpose::Credentials && site.call == Call::RegQueryValueEx && failure.code == ERROR_MORE_DATA;
}

// The stored credentials as a failure makes the rules see them: a long name, or none.
std::function<void()> CredentialsAsSeen(const Site& site, const sim::Failure& failure) {
  if (SeesALongName(site, failure)) {
    return [] { sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", std::string(64, 'n')); };
  }
  return [] { sim::DeleteValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName"); };
}

std::function<void()> StationAsSeen(const Site& site, const sim::Failure& failure) {
  switch (site.part) {
    case Purpose::Winlogon:
      return [] { sim::DeleteValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon"); };
    case Purpose::Credentials:
      return CredentialsAsSeen(site, failure);
    case Purpose::Service: {
      const std::string name = ServiceRows()[site.row]->keyName;
      return [name] { sim::RemoveService(name); };
    }
    case Purpose::Policy: {
      const PolicyRow row = PolicyRows()[site.row];
      return [row] { sim::DeleteValue(row.entry->root, row.entry->subkey, row.entry->valueName); };
    }
    case Purpose::Lock:
      // Without the lock the reading goes ahead as it would with no change in progress.
      return [] {};
    case Purpose::Menu: {
      // The user's record that cannot be read says nothing, as when there is none.
      if (SameName(SplitRegistrySubject(site.subject).key, std::string("HKCU\\") + tal::kUserProductKey)) {
        return [] { sim::DeleteValue(HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue); };
      }
      // The backup is looked at on an open desktop whose menu folder holds nothing, or whose
      // user's record says the backup holds their menu: one whose path cannot be formed, or that
      // cannot be told empty, may keep a menu, as one that holds an entry does.
      const bool backup = site.subject.ends_with("WinX.TalBak");
      const fs::path folder = backup ? BackupFolder() : MenuFolder();
      if (backup && site.call != Call::PathFileExists) return [] { WriteFile(BackupFolder() / "entry.lnk", "entry"); };
      if (site.call == Call::ExpandEnvironmentStrings) {
        // A profile path that no path buffer holds: the menu folder's path cannot be formed.
        return [] { sim::SetEnvironmentVariable("LOCALAPPDATA", "C:\\" + std::string(300, 'p')); };
      }
      if (site.call == Call::PathFileExists) return [folder] { sim::RemoveTree(folder.string()); };
      // A failed emptiness test calls the folder not empty, as a file is anyway.
      return [] {
        if (sim::ReadTree(MenuFolder().string()).value_or(Tree{}).count("") == 0) WriteFile(MenuFolder() / "entry.lnk", "entry");
      };
    }
    case Purpose::Reading:
    case Purpose::Marker:
    case Purpose::Record:
    case Purpose::Release:
    case Purpose::Unknown:
      break;
  }
  ADD_FAILURE() << "no reading part: " << Name(site);
  return {};
}

TEST_P(FaultSweep, Reading) {
  const Shape& shape = GetParam();
  const Outcome clean = RunExport(shape, Export::Get, 0, {});
  const std::vector<Site> sites = ClassifyReading(clean.trace, shape.secure());
  const std::size_t calls = clean.trace.size();
  std::size_t lastService = 0;
  std::size_t menuPath = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (sites[i].part == Purpose::Service) lastService = i + 1;
    if (sites[i].call == Call::ExpandEnvironmentStrings && !sites[i].subject.ends_with("WinX.TalBak")) menuPath = i + 1;
  }

  std::uint64_t runs = 0;
  for (sim::FaultMode mode : {sim::FaultMode::Once, sim::FaultMode::FromThenOn}) {
    std::uint64_t k = 1;
    for (bool past = false; !past; k += past ? 0 : 1) {
     for (const std::optional<sim::Failure>& way : WaysToFail(mode, k, sites)) {
      SCOPED_TRACE(Where(mode, k, sites, way));
      const Outcome faulted = RunExport(shape, Export::Get, 0, {k, mode, way}, {}, CapacityFor(mode));
      ++runs;
      if (faulted.injected == 0) {
        past = true;
        break;
      }
      ASSERT_LE(k, calls) << "a run made more calls than the fault-free one";
      const Site& site = sites[k - 1];
      if (site.part == Purpose::Unknown) continue;  // named at the end
      // The mark cannot be read: it says nothing, as when it is not set.
      if (mode == sim::FaultMode::Once && (Harmless(site, *way) || site.part == Purpose::Marker)) {
        EXPECT_EQ(faulted.word, clean.word);
        EXPECT_EQ(faulted.result, clean.result);
        EXPECT_EQ(faulted.text, clean.text);
      } else if (mode == sim::FaultMode::Once) {
        const Outcome seen = RunExport(shape, Export::Get, 0, {}, StationAsSeen(site, *way));
        EXPECT_EQ(faulted.word, seen.word);
        EXPECT_EQ(faulted.result, seen.result);
        EXPECT_EQ(faulted.text, seen.text);
        // Whatever else the reading finds: an unreadable setting is an error with its own line,
        // a menu folder without a path leaves the reading unjudged.
        if (site.part == Purpose::Winlogon) {
          EXPECT_EQ(faulted.result, TAL_STATUS_ERROR);
          EXPECT_NE(faulted.text.find("Unable to access AutoAdminLogon key!\n"), std::string::npos);
        } else if (site.part == Purpose::Service) {
          EXPECT_EQ(faulted.result, TAL_STATUS_ERROR);
          const std::string line = std::string("Unable to access ") + ServiceRows()[site.row]->displayName + "!\t\n";
          EXPECT_NE(faulted.text.find(line), std::string::npos);
        } else if (site.call == Call::ExpandEnvironmentStrings && !site.subject.ends_with("WinX.TalBak")) {
          // The reading stops at the menu folder's path, and its last line says so.
          EXPECT_NE(faulted.result, TAL_STATUS_OK);
          EXPECT_TRUE(faulted.text.ends_with(tal::lines::kMenuPathNotFormed)) << faulted.text;
          EXPECT_EQ(faulted.text.find(tal::lines::kMenuDisagrees), std::string::npos);
        }
      } else if (k <= lastService) {
        EXPECT_EQ(faulted.result, TAL_STATUS_ERROR) << "some service cannot be read";
      } else if (k <= menuPath) {
        EXPECT_NE(faulted.result, TAL_STATUS_OK) << "the menu folder's path cannot be formed";
      }
      if (HasFailure()) return;
     }
    }
    EXPECT_EQ(k, calls + 1) << "every call of the fault-free run was made to fail";
  }
  ReportUnknownSites(sites);
  RecordProperty("siteCalls", static_cast<int>(calls));
  RecordProperty("faultedRuns", static_cast<int>(runs));
}
// ---- applying -------------------------------------------------------------------------------

// What a fault-free application did, and what every faulted one is judged against.
struct Application {
  StartOptions requested = 0;
  StartOptions applied = 0;  // as the rules correct it on this station
  bool hide = false;  // the menu step hides the menu (else it gives it back)
  tal::DesktopMode mode = tal::DesktopMode::Open;
  tal::UsersMenu fallback = tal::UsersMenu::Unknown;  // where the reading before the change has the user's menu
  Outcome clean;
  std::vector<Site> sites;
  std::map<std::size_t, MenuProbe> menuProbes;  // by call number
  std::uint32_t resultBesideMenu = 0;           // the result the other settings give
  std::string textBesideMenu;                   // the lines the other settings give
  std::size_t reportAt = 0;                     // the call number of the record's report
  std::size_t markBegunAt = 0;                  // the call numbers of the writes of the mark
  std::size_t markFinishedAt = 0;

  // A setting written, the call number of its last call, and whether it already failed in the
  // fault-free run (a failure there changes nothing more).
  struct Setting {
    std::optional<ValueName> value;
    std::string service;
    std::size_t last = 0;
    bool counts = true;  // a single failure makes the result an error
    // Failures from then on make it an error: also the write of a 0, whose look at what the
    // value still holds then fails too and leaves it in doubt.
    bool countsFromThenOn = true;
    bool failedClean = false;
  };
  std::map<std::string, Setting> settings;
};

std::string SettingKey(const Site& site) {
  switch (site.part) {
    case Purpose::Winlogon: return "winlogon";
    case Purpose::Service: return "service " + std::string(ServiceRows()[site.row]->keyName);
    case Purpose::Policy: return "policy " + std::string(PolicyRows()[site.row].entry->valueName);
    case Purpose::Lock:
    case Purpose::Reading:
    case Purpose::Marker:
    case Purpose::Credentials:
    case Purpose::Menu:
    case Purpose::Record:
    case Purpose::Release:
    case Purpose::Unknown:
      break;
  }
  return "";
}

// Where a change takes the user's menu to be without a record of it: from the desktop mode its
// reading sees on the station as edit leaves it. A secured station's desktop is not read.
tal::UsersMenu FallbackSeen(const Shape& shape, const std::function<void()>& edit) {
  if (shape.secure()) return tal::UsersMenu::Unknown;
  sim::Reset();
  Provision(shape);
  if (edit) edit();
  tal::DesktopMode mode = tal::DesktopMode::Inconsistent;
  const bool formed = tal::ReadDesktopMode(mode, {});
  sim::Reset();
  if (!formed) return tal::UsersMenu::Unknown;
  switch (mode) {
    case tal::DesktopMode::Open: return tal::UsersMenu::InMenuFolder;
    case tal::DesktopMode::Restricted:
    case tal::DesktopMode::RestrictedNoShutdown: return tal::UsersMenu::InBackup;
    case tal::DesktopMode::Inconsistent: break;
  }
  return tal::UsersMenu::Unknown;
}

Application PlanApplying(const Shape& shape, StartOptions requested, std::size_t readingCalls) {
  Application a;
  a.requested = requested;
  StartOptions applied = requested;
  tal::ValidateStartOptions(applied, shape.secure(), {});  // the station's own answers
  a.applied = applied;
  a.hide = (applied & TAL_OPT_RESTRICTED_DESKTOP) != 0;
  a.mode = tal::DesktopModeOf(applied);
  a.clean = RunExport(shape, Export::Set, requested, {});
  a.sites = ClassifyApplying(a.clean.trace, readingCalls, shape.secure());
  a.menuProbes = MenuProbesOf(a.clean.trace, a.sites);

  for (std::size_t i = 0; i < a.sites.size(); ++i) {
    const Site& s = a.sites[i];
    if (s.call == Call::ReportEvent) a.reportAt = i + 1;
    if (s.part == Purpose::Marker && s.call == Call::RegSetValueEx) (a.markBegunAt == 0 ? a.markBegunAt : a.markFinishedAt) = i + 1;
    const std::string key = SettingKey(s);
    if (key.empty()) continue;
    Application::Setting& setting = a.settings[key];
    setting.last = i + 1;
    if (s.part == Purpose::Winlogon) setting.value = AutoAdminLogonValue();
    if (s.part == Purpose::Service) setting.service = ServiceRows()[s.row]->keyName;
    if (s.part == Purpose::Policy) {
      const PolicyRow& row = PolicyRows()[s.row];
      setting.value = PolicyValue(row);
      // A policy that could not be lifted counts while it still holds anything but 0.
      const std::optional<sim::RegValue>& held = a.clean.before.values.at(PolicyValue(row));
      const bool lifted = !held || *held == sim::DwordValue(0);
      setting.counts = (tal::Enforces(a.mode, row.table) && row.entry->enforcedValue != 0) || !lifted;
    }
  }
  // A setting whose write never happened fault-free: the Winlogon value that could not be read
  // or opened for writing, a policy key that could not be created.
  for (auto& [key, setting] : a.settings) {
    const Call writing = key == "winlogon" ? Call::RegSetValueEx : key.rfind("service", 0) == 0 ? Call::ChangeServiceConfig
                                                                                              : Call::RegSetValueEx;
    bool wrote = false;
    for (std::size_t i = 0; i < a.sites.size(); ++i) wrote = wrote || (SettingKey(a.sites[i]) == key && a.sites[i].call == writing);
    setting.failedClean = !wrote;
  }

  // What the other settings give on their own: the lines of the fault-free run but the menu
  // step's, and the result they make.
  a.fallback = FallbackSeen(shape, {});
  a.resultBesideMenu = TAL_STATUS_OK;
  for (std::size_t at = 0; at < a.clean.text.size();) {
    const std::size_t end = a.clean.text.find('\n', at);
    const std::string line = a.clean.text.substr(at, end + 1 - at);
    at = end + 1;
    const tal::catalogue::Line* known = tal::catalogue::Find(line);
    if (known != nullptr && known->subject == tal::catalogue::Subject::MenuFolder) continue;
    a.textBesideMenu += line;
    if (known != nullptr && known->kind == tal::catalogue::Kind::WriteFailed) a.resultBesideMenu = TAL_STATUS_ERROR;
    if (known != nullptr && known->kind == tal::catalogue::Kind::Correction && a.resultBesideMenu == TAL_STATUS_OK) {
      a.resultBesideMenu = TAL_STATUS_ADJUSTED;
    }
  }
  return a;
}

// The menu step when call k fails in the given way, once or from then on (k 0: no failure). From
// then on, a probe fails when any of its fault-free calls comes at k or later, or when the
// fault-free run never made it (it is reached only after a failure).
MenuResult ExpectedMenu(const Shape& shape, const Application& a, std::uint64_t k, sim::FaultMode mode,
                        const std::optional<sim::Failure>& way, tal::UsersMenu fallback) {
  const MenuState before = MenuStateOf(a.clean.before);
  if (shape.secure()) return {before, tal::MenuOutcome::Done};
  const ProbeFailure fails = [&](const MenuProbe& probe) -> std::optional<sim::Failure> {
    if (k == 0) return std::nullopt;
    if (mode == sim::FaultMode::Once) {
      const auto it = a.menuProbes.find(k);
      if (it != a.menuProbes.end() && it->second == probe) return way.value_or(sim::Failures(CallOf(probe)).front());
      return std::nullopt;
    }
    bool made = false;
    bool reached = false;
    for (const auto& [call, p] : a.menuProbes) {
      made = made || p == probe;
      reached = reached || (p == probe && call >= k);
    }
    if (reached || !made) return sim::Failures(CallOf(probe)).front();
    return std::nullopt;
  };
  return ModelMenuStep(before, a.hide, fallback, fails);
}

// The menu step of the fault-free run, as the model has it.
MenuResult CleanMenu(const Shape& shape, const Application& a) {
  return ExpectedMenu(shape, a, 0, sim::FaultMode::Once, std::nullopt, a.fallback);
}

// A single failure: the result, the text, the whole station with its folders and the record,
// exactly.
void ExpectSingleFault(const Shape& shape, const Application& a, std::uint64_t k, const sim::Failure& way,
                       const Outcome& faulted, std::map<std::pair<StartOptions, bool>, Outcome>& credentialsAsSeen) {
  const Site& site = a.sites[k - 1];
  const Snapshot& before = a.clean.before;
  Snapshot after = a.clean.after;
  std::uint32_t result = a.clean.result;
  std::string text = a.clean.text;
  std::size_t records = 1;
  const std::string key = site.inReading ? "" : SettingKey(site);
  const bool settingFailedClean = !key.empty() && a.settings.at(key).failedClean;
  // The menu step as the failure leaves it: the folders, its line and what it makes the result.
  std::optional<MenuResult> menu;
  const Purpose part = Harmless(site, way) || settingFailedClean ? Purpose::Release
                       : site.inReading                          ? Purpose::Reading
                                                                 : site.part;
  switch (part) {
    case Purpose::Release:
      break;
    case Purpose::Reading:
      // Only the record's previous settings can differ, and where a user without a record is
      // taken to have their menu: a policy the reading cannot read forms no desktop mode.
      if (site.part == Purpose::Policy) {
        menu = ExpectedMenu(shape, a, 0, sim::FaultMode::Once, std::nullopt, FallbackSeen(shape, StationAsSeen(site, way)));
      }
      break;
    case Purpose::Lock:
      after = before;  // without the lock nothing is read, written or recorded
      result = TAL_STATUS_ERROR;
      text = LockRefusal(site, way);
      records = 0;
      break;
    case Purpose::Credentials:
    {
      const std::pair<StartOptions, bool> asSeen{a.requested, SeesALongName(site, way)};
      if (!credentialsAsSeen.count(asSeen)) {
        credentialsAsSeen[asSeen] = RunExport(shape, Export::Set, a.requested, {}, CredentialsAsSeen(site, way));
      }
      const Outcome& seen = credentialsAsSeen.at(asSeen);
      after = seen.after;
      after.values[UserNameValue()] = before.values.at(UserNameValue());
      result = seen.result;
      text = seen.text;
      break;
    }
    case Purpose::Winlogon:
      after.values[AutoAdminLogonValue()] = before.values.at(AutoAdminLogonValue());
      result = TAL_STATUS_ERROR;
      text = a.textBesideMenu + "Error updating autologon options!\n" + MenuLine(CleanMenu(shape, a).outcome);
      break;
    case Purpose::Service: {
      const tal::ServiceEntry* row = ServiceRows()[site.row];
      after.services[row->keyName] = before.services.at(row->keyName);
      result = TAL_STATUS_ERROR;
      text = a.textBesideMenu + "Unable to update " + row->displayName + "!\t\n" + MenuLine(CleanMenu(shape, a).outcome);
      break;
    }
    case Purpose::Policy: {
      const Application::Setting& setting = a.settings.at(key);
      after.values[*setting.value] = before.values.at(*setting.value);
      if (setting.counts) {
        result = TAL_STATUS_ERROR;
        text = a.textBesideMenu + "Can't write policy: " + PolicyRows()[site.row].entry->description + "\t\n" +
               MenuLine(CleanMenu(shape, a).outcome);
      }
      break;
    }
    case Purpose::Menu:
      menu = ExpectedMenu(shape, a, k, sim::FaultMode::Once, way, a.fallback);
      break;
    case Purpose::Record:
      records = 0;
      break;
    case Purpose::Marker:
      // A mark that cannot be set changes nothing; one that cannot be cleared stays set, and the
      // change, whose next reading will say it did not finish, is not done.
      if (k > a.reportAt) {
        after.values[ChangeMarkValue()] = sim::DwordValue(1);
        result = TAL_STATUS_ERROR;
        text = a.clean.text + tal::lines::kChangeMarkNotCleared;
      }
      break;
    case Purpose::Unknown:
      ADD_FAILURE() << "no expectation for " << Name(site);
      break;
  }
  if (menu) {
    after = WithMenuState(after, menu->state);
    result = WithMenuOutcome(a.resultBesideMenu, menu->outcome);
    text = a.textBesideMenu + MenuLine(menu->outcome);
  }
  EXPECT_EQ(faulted.result, result);
  EXPECT_EQ(faulted.text, text);
  EXPECT_EQ(faulted.after, after) << Describe(faulted.after);
  EXPECT_EQ(faulted.records.size(), records);
}

// Failures from the k-th call on: every setting whose calls all came before keeps what was
// written, every other one what it held; the menu step is what its model makes of failing from
// then on; only a run whose record was reported has one.
void ExpectFailuresFromThenOn(const Shape& shape, const Application& a, std::uint64_t k, const Outcome& faulted) {
  Snapshot after = a.clean.after;
  bool writeFailed = false;
  for (const auto& [key, setting] : a.settings) {
    if (setting.last < k) continue;
    if (setting.value) after.values[*setting.value] = a.clean.before.values.at(*setting.value);
    if (!setting.service.empty()) after.services[setting.service] = a.clean.before.services.at(setting.service);
    writeFailed = writeFailed || (setting.countsFromThenOn && !setting.failedClean);
  }
  const MenuResult menu = ExpectedMenu(shape, a, k, sim::FaultMode::FromThenOn, std::nullopt, a.fallback);
  after = WithMenuState(after, menu.state);
  // The mark: never set, set and never cleared, or cleared. One that could not be cleared cannot
  // be read back either: it says nothing of the change.
  if (k <= a.markBegunAt) {
    after.values[ChangeMarkValue()] = a.clean.before.values.at(ChangeMarkValue());
  } else if (k <= a.markFinishedAt) {
    after.values[ChangeMarkValue()] = sim::DwordValue(1);
  }
  EXPECT_EQ(faulted.after, after) << Describe(faulted.after);
  EXPECT_EQ(faulted.result, writeFailed ? TAL_STATUS_ERROR : WithMenuOutcome(a.resultBesideMenu, menu.outcome));
  EXPECT_EQ(faulted.records.size(), k > a.reportAt ? 1u : 0u) << "the record is the last thing written";
}

// One request that restricts the desktop (hiding the menu) and one that opens it (giving the
// menu back), corrected on every kind of station.
constexpr StartOptions kRequests[] = {0x603, 0x001};

// The reading inside a change is the export's reading without its wait for the lock and its look
// at the mark of a change: the change holds the lock itself, and marks itself.
std::size_t ReadingCalls(const Shape& shape) {
  const std::vector<sim::TracedCall> trace = RunExport(shape, Export::Get, 0, {}).trace;
  const std::string mark = std::string("HKLM\\") + tal::kProductKey;
  return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const sim::TracedCall& t) {
    const bool lock = IsLockCall(t.call) || lock_names::NamesTheLock(t.subject) || t.subject == "<mutex>";
    return !lock && SplitRegistrySubject(t.subject).key != mark;
  }));
}

// Runs the application with call k failing, for every k until a run injects nothing, and hands
// each faulted outcome to check.
void SweepApplying(const Shape& shape, sim::FaultMode mode,
                   const std::function<void(const Application&, std::uint64_t, const std::optional<sim::Failure>&,
                                            const Outcome&)>& check) {
  const std::size_t readingCalls = ReadingCalls(shape);
  std::uint64_t runs = 0;
  for (StartOptions requested : kRequests) {
    SCOPED_TRACE(::testing::Message() << "requested 0x" << std::hex << requested);
    const Application a = PlanApplying(shape, requested, readingCalls);
    ASSERT_EQ(a.clean.records.size(), 1u);
    ASSERT_GT(a.markBegunAt, 0u) << "the mark is set before the first write";
    ASSERT_GT(a.markFinishedAt, a.reportAt) << "and cleared after the record";
    EXPECT_EQ(a.clean.after.values.at(ChangeMarkValue()), sim::DwordValue(0));
    ASSERT_FALSE(::testing::Test::HasFailure());
    const MenuResult expected = CleanMenu(shape, a);
    EXPECT_EQ(a.clean.after, WithMenuState(a.clean.after, expected.state)) << "the model meets the fault-free run";
    EXPECT_EQ(a.clean.text, a.textBesideMenu + MenuLine(expected.outcome));
    EXPECT_EQ(a.clean.result, WithMenuOutcome(a.resultBesideMenu, expected.outcome));

    std::uint64_t k = 1;
    for (bool past = false; !past; k += past ? 0 : 1) {
      for (const std::optional<sim::Failure>& way : WaysToFail(mode, k, a.sites)) {
        SCOPED_TRACE(Where(mode, k, a.sites, way));
        const Outcome faulted = RunExport(shape, Export::Set, requested, {k, mode, way}, {}, CapacityFor(mode));
        ++runs;
        if (faulted.injected == 0) {
          past = true;
          break;
        }
        ASSERT_LE(k, a.sites.size()) << "a run made more calls than the fault-free one";
        if (a.sites[k - 1].part == Purpose::Unknown) continue;  // named at the end
        ExpectSwapKeptEntries(a.clean.before, faulted.after, !a.hide);
        check(a, k, way, faulted);
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_EQ(k, a.sites.size() + 1) << "every call of the fault-free run was made to fail";
    ReportUnknownSites(a.sites);
  }
  ::testing::Test::RecordProperty("faultedRuns", static_cast<int>(runs));
}

// The catalogue's entries of a text's lines.
std::vector<const tal::catalogue::Line*> LinesOf(const std::string& text) {
  std::vector<const tal::catalogue::Line*> found;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const tal::catalogue::Line* known = tal::catalogue::Find(text.substr(at, end + 1 - at));
    EXPECT_NE(known, nullptr) << "a line the catalogue does not know: " << text.substr(at, end + 1 - at);
    if (known != nullptr) found.push_back(known);
    at = end + 1;
  }
  return found;
}

// The options the lines of a text are about; amiss: all but the rules' corrections, which say what
// the rules make of what the station holds.
StartOptions OptionsNamed(const std::string& text, bool amissOnly = false) {
  StartOptions options = 0;
  for (const tal::catalogue::Line* line : LinesOf(text)) {
    if (!amissOnly || line->kind != tal::catalogue::Kind::Correction) options |= line->options;
  }
  return options;
}

// What the station holds, from a reading's word and lines: each of the rules' lines undone.
StartOptions HeldWord(StartOptions word, const std::string& text) {
  for (const tal::catalogue::Line* line : LinesOf(text)) {
    if (line->kind != tal::catalogue::Kind::Correction) continue;
    word = (word & ~line->correction->set) | (line->correction->clear & TAL_OPT_VALID_MASK);
  }
  return word;
}

// What a change says is what the next reading shows, whatever single call of the change failed:
// after OK the reading is the word asked for, OK and without a line; otherwise every option the
// station holds otherwise than the change applied it, and every option a line of the reading
// finds amiss, is one that a line of the change named. So no failure leaves the user's menu
// hidden, or anything else amiss, behind an OK.
void ExpectRoundTrip(const Application& a, const Outcome& faulted) {
  const ReadBack& read = faulted.readBack;
  if (faulted.result == TAL_STATUS_OK) {
    EXPECT_EQ(read.word, a.requested & TAL_OPT_VALID_MASK) << "a change that said OK reads back otherwise";
    EXPECT_EQ(read.result, TAL_STATUS_OK) << read.text;
    EXPECT_EQ(read.text, "");
    return;
  }
  const StartOptions named = OptionsNamed(faulted.text);
  const StartOptions otherwise =
      ((HeldWord(read.word, read.text) ^ a.applied) & TAL_OPT_VALID_MASK) | OptionsNamed(read.text, true);
  EXPECT_EQ(otherwise & ~named, 0u) << "the reading shows otherwise, unnamed by the change: word 0x" << std::hex
                                    << read.word << ", \"" << read.text << "\"";
}

TEST_P(FaultSweep, ApplyingWithOneFailure) {
  const Shape& shape = GetParam();
  std::map<std::pair<StartOptions, bool>, Outcome> credentialsAsSeen;  // the station as a failed read sees it
  SweepApplying(shape, sim::FaultMode::Once,
                [&](const Application& a, std::uint64_t k, const std::optional<sim::Failure>& way, const Outcome& faulted) {
                  ExpectSingleFault(shape, a, k, *way, faulted, credentialsAsSeen);
                  ExpectRoundTrip(a, faulted);
                });
}

TEST_P(FaultSweep, ApplyingWithFailuresFromThenOn) {
  const Shape& shape = GetParam();
  SweepApplying(shape, sim::FaultMode::FromThenOn,
                [&](const Application& a, std::uint64_t k, const std::optional<sim::Failure>&, const Outcome& faulted) {
                  ExpectFailuresFromThenOn(shape, a, k, faulted);
                });
}

INSTANTIATE_TEST_SUITE_P(Shapes, FaultSweep, ::testing::ValuesIn(Shapes()), CaseName());

}  // namespace

// The comparison of a folder set aside with those set aside before, which the menu step makes, is
// told apart as the menu folder's: each of its calls in the profile is a menu-folder site or a
// release.
TEST_F(SimTest, ComparisonsOfTheMenuFoldersAreMenuFolderSites) {
  const fs::path backup = MenuFolder().string() + ".TalBak";
  const fs::path aside = backup.string() + ".20260101T000000.0000000Z";
  const fs::path justSetAside = backup.string() + ".20270101T000000.0000000Z";
  for (const fs::path& folder : {aside, justSetAside}) {
    WriteFile(folder / "Group1" / "01 - Desktop.lnk", "desktop");
    WriteFile(folder / "Group2" / "02 - Run.lnk", "run");
  }
  const auto wide = [](const fs::path& path) {
    const std::string text = LibraryPath(path);
    return std::wstring(text.begin(), text.end());
  };
  ASSERT_TRUE(tal::HasSetAsideTwin(wide(backup).c_str(), wide(justSetAside).c_str()));
  std::set<Call> calls;
  for (const Site& site : ByWhatTheyTouch(sim::Trace())) {
    calls.insert(site.call);
    EXPECT_TRUE(site.part == Purpose::Menu || site.part == Purpose::Release) << Name(site);
  }
  EXPECT_EQ(calls, (std::set<Call>{Call::GetFileAttributes, Call::FindFirstFile, Call::FindNextFile, Call::FindClose,
                                   Call::CreateFile, Call::ReadFile, Call::CloseHandle}));
}
