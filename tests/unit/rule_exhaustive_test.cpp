// The consistency rules over every pattern of the low eleven bits (the defined bits and the
// undefined ones among them), each combined with a sample of the undefined bits above, on
// every kind of station answer. Every result must keep the rules' promises: no undefined bit
// survives, services, mesh networking and manual logon are never cleared, nothing but manual
// logon and mesh networking is ever set, lines come one per correction in rule order with at
// most one of the lines that take the restricted desktop away, and a second run changes nothing.
#include <array>
#include <string>
#include <vector>

#include "consistency_rules.h"
#include "registry_paths.h"
#include "sim_test.h"
#include "support/rule_lines.h"

namespace {

using tal::kAutologonKey;

enum class Credentials { None, UserName, EmptyName };

struct StationAnswers {
  const char* name;
  bool secure;
  int domainController;  // what the security-status library answers
  Credentials credentials;
  friend void PrintTo(const StationAnswers& c, std::ostream* out) { *out << c.name; }
};

std::vector<StationAnswers> EveryAnswer() {
  std::vector<StationAnswers> answers;
  static const char* const kNames[] = {
      "open_member_none",      "open_member_user",      "open_member_empty",
      "open_dc_none",          "open_dc_user",          "open_dc_empty",
      "open_dcOther_none",     "open_dcOther_user",     "open_dcOther_empty",
      "secured_member_none",   "secured_member_user",   "secured_member_empty",
      "secured_dc_none",       "secured_dc_user",       "secured_dc_empty",
      "secured_dcOther_none",  "secured_dcOther_user",  "secured_dcOther_empty",
  };
  std::size_t i = 0;
  for (bool secure : {false, true}) {
    for (int domainController : {0, 1, -7}) {
      for (Credentials credentials : {Credentials::None, Credentials::UserName, Credentials::EmptyName}) {
        answers.push_back({kNames[i++], secure, domainController, credentials});
      }
    }
  }
  return answers;
}

// The rules of the lines in text, in order; a piece that is no rule line fails the test.
std::vector<tal::Rule> RulesOf(const std::string& text) {
  const auto split = rule_lines::SplitRuleLines(text);
  if (!split) {
    ADD_FAILURE() << "not lines of the rules: " << text;
    return {};
  }
  return split->rules;
}

class EveryPattern : public SimTest, public ::testing::WithParamInterface<StationAnswers> {};

TEST_P(EveryPattern, KeepsTheRulesPromises) {
  const StationAnswers& station = GetParam();
  sim::SetDomainController(station.domainController);
  if (station.credentials != Credentials::None) {
    sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName",
                   station.credentials == Credentials::UserName ? "operator" : "");
  }
  const StartOptions kHighUndefined[] = {0x0, 0x800, 0x10000, 0x80000000, 0xFFFFF800};
  const StartOptions kNeverCleared = TAL_OPT_SERVICES | TAL_OPT_MESH | TAL_OPT_MANUAL_LOGON;
  const StartOptions kMaySet = TAL_OPT_MANUAL_LOGON | TAL_OPT_MESH;

  for (StartOptions low = 0; low <= 0x7FF; ++low) {
    for (StartOptions high : kHighUndefined) {
      const StartOptions word = low | high;
      SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << word);
      StartOptions corrected = word;
      char text[1024] = "";
      const bool unchanged = tal::ValidateStartOptions(corrected, station.secure, {text, sizeof text});

      EXPECT_EQ(corrected & ~TAL_OPT_VALID_MASK, 0u);
      EXPECT_EQ(corrected & word & kNeverCleared, word & kNeverCleared);
      EXPECT_EQ(corrected & ~word & ~kMaySet, 0u) << "a rule set a bit it may not set";
      EXPECT_EQ(unchanged, corrected == word);

      const std::vector<tal::Rule> rules = RulesOf(text);
      EXPECT_EQ(rules.empty(), unchanged) << "one line per correction";
      std::size_t desktopLines = 0;
      for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i > 0) {
          EXPECT_LT(rules[i - 1], rules[i]) << "rule order, each rule once";
        }
        if (rule_lines::TakesTheDesktopAway(rules[i])) ++desktopLines;
      }
      EXPECT_LE(desktopLines, 1u);

      StartOptions again = corrected;
      char second[64] = "";
      EXPECT_TRUE(tal::ValidateStartOptions(again, station.secure, {second, sizeof second}));
      EXPECT_EQ(again, corrected);
      EXPECT_STREQ(second, "");

      StartOptions silent = word;
      EXPECT_EQ(tal::ValidateStartOptions(silent, station.secure, {}), unchanged);
      EXPECT_EQ(silent, corrected);
      if (HasFailure()) return;  // one word's report is enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, EveryPattern, ::testing::ValuesIn(EveryAnswer()), CaseName());

}  // namespace
