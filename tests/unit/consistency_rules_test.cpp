// The consistency rules: every rule with its line and order, the station questions they ask,
// the stored credentials, and the rules' properties over every word.
#include <string>

#include "consistency_rules.h"
#include "option_table.h"
#include "registry_paths.h"
#include "sim_test.h"

namespace {

using tal::kAutologonKey;

// Checks tal::ValidateStartOptions and tal::HasAutologonCredentials against simulated stations.
// The rules get their facts in two ways: Provision puts the domain controller answer and the
// stored user name into the sim, while secure mode is passed as an argument. Tables fix the
// corrected word and the exact lines for chosen inputs. A closing sweep then runs all combinations
// of options and stations and checks properties that hold whatever the single rules say.
struct Station {
  bool secure;
  bool domainController;
  bool credentials;
};

constexpr Station kPlain{false, false, false};
constexpr Station kDomainController{false, true, false};
constexpr Station kSecuredWithUser{true, false, true};
constexpr Station kSecuredNoUser{true, false, false};

// Leaves secure out, because the tests hand that to the rules themselves. Without credentials it
// writes nothing and does not remove a user name, so it relies on a sim that holds none yet.
void Provision(const Station& station) {
  sim::SetDomainController(station.domainController ? 1 : 0);
  if (station.credentials) sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", "operator");
}

struct RuleCase {
  const char* name;
  Station station;
  StartOptions word;
  StartOptions corrected;
  // The whole expected text, in the order in which the rules run; empty when no rule has anything
  // to correct.
  const char* lines;
  friend void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }
};

// What every bit asked for comes to on a plain station: every option but the restricted desktop
// and its shut down, which manual logon takes away (0x103 for the five options).
constexpr StartOptions kEveryOptionButTheDesktop = TAL_OPT_VALID_MASK & ~tal::kDesktopOptions;

// Earlier rules feed later ones. On the domain controller, 0x603 gains manual logon (0x100), which
// takes away the restricted desktop (0x200), which in turn takes away its shut down (0x400),
// leaving 0x103 and three lines. Order also decides which reason is given: 0x300 has both services
// off and manual logon, but only the line for services off appears, since the desktop is gone by
// the time manual logon is looked at. On a secured station Group Policy comes before both.
const RuleCase kRuleCases[] = {
    {"zeroUnchanged", kPlain, 0x000, 0x000, ""},
    {"meshAloneUnchanged", kPlain, 0x002, 0x002, ""},
    {"manualLogonUnchanged", kPlain, 0x103, 0x103, ""},
    {"restrictedNoShutdownUnchanged", kPlain, 0x603, 0x603, ""},
    {"allBitsAndMore", kPlain, 0xFFFF, kEveryOptionButTheDesktop,
     "Unknown startup flags found.\n"
     "Restricted desktop disabled (not used with manual logon)\n"
     "Shut down access enabled (not using restricted desktop)\n"},
    {"everyBit", kPlain, 0xFFFFFFFF, kEveryOptionButTheDesktop,
     "Unknown startup flags found.\n"
     "Restricted desktop disabled (not used with manual logon)\n"
     "Shut down access enabled (not using restricted desktop)\n"},
    {"servicesBringMesh", kPlain, 0x001, 0x003, "Mesh networking enabled (Orvane is on)\n"},
    {"restrictedAutoLogon", kPlain, 0x201, 0x203, "Mesh networking enabled (Orvane is on)\n"},
    {"servicesOffBeforeManualLogon", kPlain, 0x300, 0x100,
     "Restricted desktop disabled (Orvane is off)\n"},
    {"shutdownWithoutDesktop", kPlain, 0x403, 0x003,
     "Shut down access enabled (not using restricted desktop)\n"},
    {"domainController", kDomainController, 0x603, 0x103,
     "AutoLogon disabled (this is a Domain Controller)\n"
     "Restricted desktop disabled (not used with manual logon)\n"
     "Shut down access enabled (not using restricted desktop)\n"},
    {"domainControllerManualAlready", kDomainController, 0x103, 0x103, ""},
    {"securedWithUser", kSecuredWithUser, 0x203, 0x003,
     "Restricted desktop disabled (using Group Policy)\n"},
    {"securedNoUser", kSecuredNoUser, 0x203, 0x103,
     "AutoLogon disabled (no logon credentials provided)\n"
     "Restricted desktop disabled (using Group Policy)\n"},
    {"securedNoUserManualAlready", kSecuredNoUser, 0x103, 0x103, ""},
    {"securedRestrictedNoShutdown", kSecuredWithUser, 0x603, 0x003,
     "Restricted desktop disabled (using Group Policy)\n"
     "Shut down access enabled (not using restricted desktop)\n"},
    {"securedOffRestricted", kSecuredWithUser, 0x200, 0x000,
     "Restricted desktop disabled (using Group Policy)\n"},
    {"unknownOnly", kPlain, 0x1000, 0x000, "Unknown startup flags found.\n"},
};

class RuleCases : public SimTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleCases, CorrectsWithLinesInOrder) {
  const RuleCase& c = GetParam();
  Provision(c.station);
  char text[512] = "";
  StartOptions word = c.word;
  // The word is corrected in place, and the result is true only if nothing had to change. That is
  // why the input is copied from the case first.
  const bool unchanged = tal::ValidateStartOptions(word, c.station.secure, {text, sizeof text});
  EXPECT_EQ(word, c.corrected);
  EXPECT_EQ(unchanged, c.word == c.corrected);
  EXPECT_EQ(std::string(text), c.lines);

  // Without a buffer: the same word and result.
  StartOptions silent = c.word;
  EXPECT_EQ(tal::ValidateStartOptions(silent, c.station.secure, {}), unchanged);
  EXPECT_EQ(silent, c.corrected);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleCases, ::testing::ValuesIn(kRuleCases), CaseName());

// The sim's counters add up over both calls. Two domain controller questions after two runs show
// that the answer is not remembered, and one key opening in total shows that only the secured run
// looked for credentials.
TEST_F(SimTest, RulesAskTheStationOnEveryRun) {
  sim::SetDomainController(0);
  StartOptions word = TAL_OPT_MANUAL_LOGON;  // manual logon already: the answers change nothing
  tal::ValidateStartOptions(word, false, {});
  EXPECT_EQ(sim::DomainControllerCalls(), 1u);
  EXPECT_EQ(sim::Calls(sim::Call::RegOpenKeyEx), 0u) << "credentials are not asked when unsecured";
  tal::ValidateStartOptions(word, true, {});
  EXPECT_EQ(sim::DomainControllerCalls(), 2u);
  EXPECT_EQ(sim::Calls(sim::Call::RegOpenKeyEx), 1u) << "credentials are asked when secured";
  EXPECT_EQ(sim::SecureStatusCalls(), 0u) << "secure mode is the caller's answer";
}

TEST_F(SimTest, DomainControllerIsAnyNonZeroAnswer) {
  // The word starts at 0, so manual logon in the result can only come from the domain controller
  // rule. The value -1 guards against a test for positive numbers or for exactly 1.
  for (int answer : {1, 2, -1}) {
    sim::SetDomainController(answer);
    StartOptions word = 0;
    EXPECT_FALSE(tal::ValidateStartOptions(word, false, {}));
    EXPECT_EQ(word, TAL_OPT_MANUAL_LOGON) << answer;
  }
}

struct CredentialCase {
  const char* name;
  bool keyExists;
  sim::KeyRights denial;
  sim::RegValue value;  // type REG_NONE with no data: the value is not there
  // Kept apart from keyExists so that a key without the value and a missing key are two cases;
  // both must give false.
  bool present;
  bool expected;
  friend void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.name; }
};

// Stores just the given bytes under the given type and adds no terminator, which allows values
// that are not proper strings.
sim::RegValue Bytes(DWORD type, std::string data) { return {type, {data.begin(), data.end()}}; }

// Length and type do not decide, only whether there is something in the value. Names of 39, 40 and
// 43 characters count, and so do 40 bytes of binary data. A DWORD of 7 counts, while a DWORD of 0
// and an empty string do not.
const CredentialCase kCredentialCases[] = {
    {"userName", true, sim::KeyRights::None, sim::StringValue("operator"), true, true},
    {"oneCharacter", true, sim::KeyRights::None, sim::StringValue("a"), true, true},
    {"empty", true, sim::KeyRights::None, sim::StringValue(""), true, false},
    {"thirtyNineCharacters", true, sim::KeyRights::None, sim::StringValue(std::string(39, 'u')), true, true},
    {"fortyCharacters", true, sim::KeyRights::None, sim::StringValue(std::string(40, 'u')), true, true},
    {"userPrincipalName", true, sim::KeyRights::None,
     sim::StringValue("a.very.long.firstname.lastname@corp.example"), true, true},
    {"binaryWithinForty", true, sim::KeyRights::None, Bytes(REG_BINARY, std::string(40, 'b')), true, true},
    {"dwordNonZero", true, sim::KeyRights::None, sim::DwordValue(7), true, true},
    {"dwordZero", true, sim::KeyRights::None, sim::DwordValue(0), true, false},
    {"missingValue", true, sim::KeyRights::None, {}, false, false},
    {"missingKey", false, sim::KeyRights::None, {}, false, false},
    // Reading needs no right to write: a caller who may only read sees the name all the same.
    {"readOnlyKey", true, sim::KeyRights::Write, sim::StringValue("operator"), true, true},
};

class CredentialCases : public SimTest, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(CredentialCases, OnlyUserNameDecides) {
  const CredentialCase& c = GetParam();
  if (c.keyExists) sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey);
  if (c.present) sim::SetValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", c.value);
  if (c.denial != sim::KeyRights::None) sim::DenyKey(HKEY_LOCAL_MACHINE, kAutologonKey, c.denial);
  EXPECT_EQ(tal::HasAutologonCredentials(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(UserName, CredentialCases, ::testing::ValuesIn(kCredentialCases), CaseName());

// Over every word of the defined bits, with and without undefined bits, on every station: the
// rules are idempotent, never clear services, mesh or manual logon, and give at most one line
// of the rules that take the restricted desktop away.
TEST_F(SimTest, RulePropertiesOverEveryWord) {
  // The bits 0x4 and 0x800 lie just above the two groups of defined bits, 0x80000000 is the top
  // bit, and 0xFFFFF8FC is everything outside the mask 0x703.
  const StartOptions undefined[] = {0x0, 0x4, 0x800, 0x80000000, 0xFFFFF8FC};
  // The three bits of shape stand for the three facts of a station. Shape 5, for example, is
  // secured with credentials and no domain controller.
  for (int shape = 0; shape < 8; ++shape) {
    sim::Reset();
    const Station station{(shape & 1) != 0, (shape & 2) != 0, (shape & 4) != 0};
    Provision(station);
    for (StartOptions defined = 0; defined <= TAL_OPT_VALID_MASK; ++defined) {
      // Counting up to 0x703 also passes numbers with undefined bits, which are skipped here. The
      // 32 combinations of the five options remain, so the sweep covers 32 words with 5 extras on
      // 8 stations, 1280 in all.
      if (defined & ~TAL_OPT_VALID_MASK) continue;
      for (StartOptions extra : undefined) {
        StartOptions word = defined | extra;
        char text[1024] = "";
        tal::ValidateStartOptions(word, station.secure, {text, sizeof text});
        const std::string lines(text);
        SCOPED_TRACE(::testing::Message() << "shape " << shape << " word 0x" << std::hex << (defined | extra));
        EXPECT_EQ(word & ~TAL_OPT_VALID_MASK, 0u);
        const StartOptions kept = TAL_OPT_SERVICES | TAL_OPT_MESH | TAL_OPT_MANUAL_LOGON;
        // Only bits that were asked for must survive; gaining others is allowed. A word of 0x001
        // that becomes 0x003 passes.
        EXPECT_EQ(word & defined & kept, defined & kept);
        int desktopLines = 0;
        for (const char* line : {"(using Group Policy)", "(Orvane is off)", "(not used with manual logon)"}) {
          if (lines.find(line) != std::string::npos) ++desktopLines;
        }
        // Once one rule has cleared the restricted desktop, the next ones find nothing left to
        // take away. Two of these lines would mean that a rule looked at the original word.
        EXPECT_LE(desktopLines, 1);
        StartOptions again = word;
        char second[64] = "";
        // The second run starts from the corrected word and must return true with no text, so a
        // correction never creates a state that another rule would still object to.
        EXPECT_TRUE(tal::ValidateStartOptions(again, station.secure, {second, sizeof second}));
        EXPECT_EQ(again, word);
        EXPECT_STREQ(second, "");
      }
    }
  }
}

}  // namespace
