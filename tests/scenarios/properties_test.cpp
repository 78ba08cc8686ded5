// Properties of the two exports over a generated set of station shapes: the message buffer
// changes nothing but the text, reading is repeatable, a change says what the next reading
// shows, what is applied reads back, and the word applied is the next call's previous word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "line_catalogue.h"
#include "plan.h"
#include "reading.h"
#include "scenario_checks.h"
#include "states.h"
#include "station.h"
#include "station_shapes.h"

namespace {

using namespace station;

struct StationCase {
  std::string name;
  std::size_t index;
  Shape shape;
};

// Cases print as their names.
void PrintTo(const StationCase& c, std::ostream* out) { *out << c.name; }

std::string Hex(std::uint32_t word) {
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%X", word);
  return hex;
}

// Every dimension of a station that the library looks at, each with the values that matter.
struct GroupChoice {
  const char* name;
  StartTypes types;
};
struct LogonChoice {
  const char* name;
  std::optional<std::string> value;
};
struct Security {
  const char* name;
  int secureStatus;
  std::optional<std::string> userName;
};

const GroupChoice kServiceChoices[] = {
    {"servicesOn", kServicesOn},
    {"servicesOff", kServicesOff},
    {"servicesPartly", kServicesPartly},
    {"servicesOneMissing", Without(kServicesOn, "MLNKMonitor")},
};
const GroupChoice kMeshChoices[] = {{"meshOn", kMeshOn}, {"meshOff", kMeshOff}, {"meshPartly", kMeshPartly}};
const LogonChoice kLogonChoices[] = {
    {"logon1", "1"}, {"logon0", "0"}, {"logonEmpty", ""}, {"logonMissing", std::nullopt}, {"logonTooLong", "yes"}};
const std::pair<const char*, Policies> kPolicyChoices[] = {
    {"open", Policies::Open},
    {"openUnset", Policies::OpenUnset},
    {"restricted", Policies::Restricted},
    {"restrictedNoShutdown", Policies::RestrictedNoShutdown},
    {"noPolicies", Policies::None},
    {"desktopRowDisabled", Policies::DesktopRowDisabled},
};
const std::pair<const char*, Menu> kMenuChoices[] = {
    {"menuPresent", Menu::Present}, {"menuAbsent", Menu::Absent},           {"menuEmpty", Menu::Empty},
    {"menuHidden", Menu::Hidden},   {"menuHiddenNoFolder", Menu::HiddenNoFolder}, {"menuRestored", Menu::Restored},
};
const Security kSecurityChoices[] = {
    {"unsecured", 0, std::nullopt}, {"securedWithUser", 1, "operator"}, {"securedNoUser", 1, std::nullopt}};

// A fixed pseudo-random walk through the dimensions: the same set on every run and backend.
std::vector<StationCase> GeneratedStations() {
  std::minstd_rand random(20240611);
  const auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  std::vector<StationCase> stations;
  for (std::size_t i = 0; i < 32; ++i) {
    const GroupChoice& services = kServiceChoices[pick(std::size(kServiceChoices))];
    const GroupChoice& mesh = kMeshChoices[pick(std::size(kMeshChoices))];
    const LogonChoice& logon = kLogonChoices[pick(std::size(kLogonChoices))];
    const auto& policies = kPolicyChoices[pick(std::size(kPolicyChoices))];
    const auto& menu = kMenuChoices[pick(std::size(kMenuChoices))];
    const Security& security = kSecurityChoices[pick(std::size(kSecurityChoices))];
    const int domainController = static_cast<int>(pick(2));
    std::string name = std::to_string(i) + "_" + services.name + "_" + mesh.name + "_" + logon.name + "_" +
                       policies.first + "_" + menu.first + "_" + security.name + (domainController ? "_dc" : "");
    stations.push_back({name, i,
                        Shape{}
                            .Secure(security.secureStatus)
                            .DomainController(domainController)
                            .User(security.userName)
                            .Logon(logon.value)
                            .Services(services.types)
                            .Mesh(mesh.types)
                            .With(policies.second)
                            .With(menu.second)});
  }
  return stations;
}

// Stations on which every setting can be written and whose user has a menu, hidden or not:
// each menu state on an unsecured station, and two on each other kind of station, with the
// other dimensions drawn as above.
std::vector<StationCase> WritableStationsWithMenu() {
  struct Kind {
    const char* name;
    int secureStatus;
    int domainController;
    std::optional<std::string> userName;
    std::vector<Menu> menus;
  };
  const Kind kinds[] = {
      {"unsecured", 0, 0, std::nullopt, {Menu::Present, Menu::Hidden, Menu::HiddenNoFolder, Menu::Restored}},
      {"unsecured_dc", 0, 1, std::nullopt, {Menu::Present, Menu::Hidden}},
      {"securedWithUser", 1, 0, "operator", {Menu::Restored, Menu::HiddenNoFolder}},
      {"securedNoUser", 1, 0, std::nullopt, {Menu::Present, Menu::Hidden}},
  };
  const GroupChoice services[] = {kServiceChoices[0], kServiceChoices[1], kServiceChoices[2]};
  const LogonChoice logons[] = {kLogonChoices[0], kLogonChoices[1], kLogonChoices[2]};
  std::minstd_rand random(20240612);
  const auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  std::vector<StationCase> stations;
  for (const Kind& kind : kinds) {
    for (const Menu menu : kind.menus) {
      const GroupChoice& servicesChoice = services[pick(std::size(services))];
      const GroupChoice& mesh = kMeshChoices[pick(std::size(kMeshChoices))];
      const LogonChoice& logon = logons[pick(std::size(logons))];
      const auto& policies = kPolicyChoices[pick(std::size(kPolicyChoices))];
      const char* menuName = "";
      for (const auto& choice : kMenuChoices) {
        if (choice.second == menu) menuName = choice.first;
      }
      const std::size_t i = stations.size();
      stations.push_back({std::to_string(i) + "_" + kind.name + "_" + menuName + "_" + servicesChoice.name + "_" +
                              mesh.name + "_" + logon.name + "_" + policies.first,
                          i,
                          Shape{}
                              .Secure(kind.secureStatus)
                              .DomainController(kind.domainController)
                              .User(kind.userName)
                              .Logon(logon.value)
                              .Services(servicesChoice.types)
                              .Mesh(mesh.types)
                              .With(policies.second)
                              .With(menu)});
    }
  }
  return stations;
}

// Requests: consistent words, words the rules correct, and undefined bits.
const std::uint32_t kRequests[] = {0x000, 0x001, 0x002, 0x003, 0x103, 0x203, 0x603, 0x403, 0x300, 0x80000203};

// The word that a record's "New settings are" line stands for; nullopt when the line is not
// there.
std::optional<std::uint32_t> AppliedWord(const std::string& summary) {
  const std::string marker = "\nNew settings are: ";
  const std::size_t at = summary.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::string line = summary.substr(at + marker.size());
  std::uint32_t word = 0;
  if (line.find("services on") != std::string::npos) word |= TAL_OPT_SERVICES;
  if (line.find("Mesh networking on") != std::string::npos) word |= TAL_OPT_MESH;
  if (line.find("manual logon") != std::string::npos) word |= TAL_OPT_MANUAL_LOGON;
  if (line.find("restricted desktop enabled") != std::string::npos) word |= TAL_OPT_RESTRICTED_DESKTOP;
  if (line.find("restricted shut down enabled") != std::string::npos) word |= TAL_OPT_RESTRICTED_SHUTDOWN;
  return word;
}

class AnyStation : public ::testing::TestWithParam<StationCase> {};

TEST_P(AnyStation, ReadingIsRepeatableAndTheBufferChangesNothingElse) {
  auto station = MakeStation();
  Provision(*station, GetParam().shape);
  const Snapshot before = Capture(*station);
  const Reading first = Read(*station, true);
  const Reading second = Read(*station, true);
  const Reading withoutText = Read(*station, false);
  EXPECT_EQ(second.word, first.word);
  EXPECT_EQ(second.result, first.result);
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(withoutText.word, first.word);
  EXPECT_EQ(withoutText.result, first.result);
  EXPECT_EQ(Capture(*station), before);
  ExpectRecords(*station, {});
}

struct Application {
  std::uint32_t result;
  std::string text;
  Snapshot after;
  std::optional<std::vector<Record>> records;
  std::string backend;
  std::string limitation;
};

Application Apply(const Shape& shape, std::uint32_t requested, bool withText) {
  auto station = MakeStation();
  Provision(*station, shape);
  Application application;
  if (withText) {
    TextBuffer buffer;
    application.result = station->Set(requested, buffer.text(), buffer.capacity());
    application.text = buffer.Text();
  } else {
    application.result = station->Set(requested, nullptr, 77);
  }
  application.after = Capture(*station);
  application.records = station->Records();
  application.backend = station->Backend();
  application.limitation = station->Limitation();
  return application;
}

TEST_P(AnyStation, ApplyingWithoutABufferWritesTheSame) {
  // One request per station, a different one on each.
  const std::uint32_t requested = kRequests[GetParam().index % std::size(kRequests)];
  SCOPED_TRACE("requested " + Hex(requested));
  const Application withText = Apply(GetParam().shape, requested, true);
  const Application withoutText = Apply(GetParam().shape, requested, false);
  EXPECT_EQ(withoutText.result, withText.result);
  EXPECT_EQ(withoutText.after, withText.after);
  ASSERT_EQ(withoutText.records.has_value(), withText.records.has_value());
  if (!withText.records) {
    Note(withText.backend, "the records cannot be compared here: " + withText.limitation);
    return;
  }
  ASSERT_EQ(withoutText.records->size(), 1u);
  ASSERT_EQ(withText.records->size(), 1u);
  EXPECT_EQ((*withoutText.records)[0].type, (*withText.records)[0].type);
  EXPECT_EQ((*withoutText.records)[0].strings, (*withText.records)[0].strings);
}

// The options a text's lines are about, from the library's catalogue; every line must be one.
std::uint32_t OptionsNamed(const std::string& text) {
  std::uint32_t options = 0;
  for (const std::string& line : talopts::SplitLines(text)) {
    const tal::catalogue::Line* found = tal::catalogue::Find(line);
    EXPECT_NE(found, nullptr) << "a line the library's catalogue does not know: \"" << line << "\"";
    if (found != nullptr) options |= found->options;
  }
  return options;
}

// A reading as talopts keeps it.
talopts::Reading TalkedReading(const Reading& reading, std::optional<bool> secured) {
  return {reading.word, reading.result, talopts::Decode(reading.text), secured};
}

// What talopts knows of the station besides its settings, as the shape made it.
talopts::StationFacts FactsOf(const Shape& shape) {
  talopts::StationFacts facts;
  facts.secured = shape.secureStatus == 1;
  facts.domainController = shape.domainController == 1;
  facts.credentials = shape.userName.has_value() && !shape.userName->empty();
  return facts;
}

// A change says what the next reading shows. OK: the reading is the word asked for, OK and
// without a line. ADJUSTED or ERROR: every option that reads otherwise than asked, and every
// option a line of the reading is about, is one that a line of the change named. And the change
// is a fixed point of `talopts set WORD --if-needed`: after it, the plan for the same word finds
// nothing a change could mend, so a second run changes nothing.
TEST_P(AnyStation, AChangeSaysWhatTheNextReadingShows) {
  const talopts::StationFacts facts = FactsOf(GetParam().shape);
  for (const std::uint32_t requested : kRequests) {
    SCOPED_TRACE("requested " + Hex(requested));
    auto station = MakeStation();
    Provision(*station, GetParam().shape);
    TextBuffer buffer;
    const std::uint32_t result = station->Set(requested, buffer.text(), buffer.capacity());
    const std::string said = buffer.Text();
    const Reading reading = Read(*station, true);
    SCOPED_TRACE("the change said " + talopts::ResultName(result) + " \"" + said + "\", the reading " +
                 Hex(reading.word) + " " + talopts::ResultName(reading.result) + " \"" + reading.text + "\"");

    const std::uint32_t asked = requested & TAL_OPT_VALID_MASK;
    if (result == TAL_STATUS_OK) {
      EXPECT_EQ(reading.word, asked);
      EXPECT_EQ(reading.result, TAL_STATUS_OK);
      EXPECT_EQ(reading.text, "");
    } else {
      const std::uint32_t named = OptionsNamed(said);
      const talopts::Reading read = TalkedReading(reading, facts.secured);
      for (const talopts::Difference& difference : talopts::Differences(read.states(), asked, TAL_OPT_VALID_MASK)) {
        EXPECT_NE(named & difference.option->bit, 0u) << difference.option->name << " reads otherwise than asked";
      }
      const std::uint32_t readingNames = OptionsNamed(reading.text);
      EXPECT_EQ(readingNames & ~named, 0u) << "the reading speaks of options the change did not name";
    }

    const talopts::Request request{false, requested};
    const talopts::Plan again = talopts::MakePlan(request, TalkedReading(reading, facts.secured), facts);
    EXPECT_NE(again.status, talopts::PlanStatus::Mendable) << "set --if-needed would change the station again";
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, AnyStation, ::testing::ValuesIn(GeneratedStations()), CaseName());

class WritableStation : public ::testing::TestWithParam<StationCase> {};

// An application that went through reads back as the word it applied, cleanly; applying the
// same request again starts from that word and changes nothing.
TEST_P(WritableStation, AppliedWordReadsBackAndIsTheNextPrevious) {
  for (const std::uint32_t requested : kRequests) {
    SCOPED_TRACE("requested " + Hex(requested));
    auto station = MakeStation();
    Provision(*station, GetParam().shape);
    const std::uint32_t firstResult = station->Set(requested, nullptr, 0);
    ASSERT_NE(firstResult, TAL_STATUS_ERROR) << "every setting of this station can be written";
    const Reading reading = Read(*station, true);
    EXPECT_EQ(reading.result, TAL_STATUS_OK);
    EXPECT_EQ(reading.text, "");
    const Snapshot afterFirst = Capture(*station);

    const std::uint32_t secondResult = station->Set(requested, nullptr, 0);
    EXPECT_EQ(secondResult, firstResult) << "the same request meets the same corrections";
    EXPECT_EQ(Capture(*station), afterFirst);

    const auto records = station->Records();
    if (!records) {
      Note(*station, "the applied and previous words are seen only in the records: " + station->Limitation());
      continue;
    }
    ASSERT_EQ(records->size(), 2u);
    const std::string& firstSummary = (*records)[0].strings.at(0);
    const std::optional<std::uint32_t> applied = AppliedWord(firstSummary);
    ASSERT_TRUE(applied.has_value()) << firstSummary;
    EXPECT_EQ(reading.word, *applied);
    // The first record's "New settings are" line, as the second record's "Previous settings
    // were" line, closes the second record's details.
    const std::string newMarker = "\nNew settings are: ";
    const std::string previousLine =
        "\nPrevious settings were: " + firstSummary.substr(firstSummary.find(newMarker) + newMarker.size());
    const std::string& secondDetails = (*records)[1].strings.at(1);
    ASSERT_GE(secondDetails.size(), previousLine.size()) << secondDetails;
    EXPECT_EQ(secondDetails.substr(secondDetails.size() - previousLine.size()), previousLine);
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, WritableStation, ::testing::ValuesIn(WritableStationsWithMenu()), CaseName());

// The generated set must reach every value of every dimension.
TEST(GeneratedStations, CoverEveryChoice) {
  const std::vector<StationCase> stations = GeneratedStations();
  for (const GroupChoice& c : kServiceChoices) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) { return s.shape.groups.at("services") == c.types; })) << c.name;
  }
  for (const GroupChoice& c : kMeshChoices) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) { return s.shape.groups.at("mesh") == c.types; })) << c.name;
  }
  for (const LogonChoice& c : kLogonChoices) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) { return s.shape.autoAdminLogon == c.value; })) << c.name;
  }
  for (const auto& c : kPolicyChoices) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) { return s.shape.policies == c.second; })) << c.first;
  }
  for (const auto& c : kMenuChoices) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) { return s.shape.menu == c.second; })) << c.first;
  }
  for (const Security& c : kSecurityChoices) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) {
      return s.shape.secureStatus == c.secureStatus && s.shape.userName == c.userName;
    })) << c.name;
  }
  for (int dc : {0, 1}) {
    EXPECT_TRUE(std::any_of(stations.begin(), stations.end(), [&](const StationCase& s) { return s.shape.domainController == dc; })) << dc;
  }
}

}  // namespace
