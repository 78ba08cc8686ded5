// The consistency rules over any word, any station answers (secure mode, any domain-controller
// answer, any stored "UserName" value and key state) and any caller's buffer. Checks what the
// rules promise for every input: undefined bits go, services, mesh networking and manual logon
// are never cleared, at most one line takes the restricted desktop away, lines come in rule
// order, a second run changes nothing, and the buffer follows the bounded-append rule.
#include <array>
#include <string>
#include <vector>

#include "consistency_rules.h"
#include "fuzz_support.h"
#include "registry_paths.h"
#include "sim/sim.h"
#include "support/rule_lines.h"

namespace {

using tal::kAutologonKey;

void ProvisionStation(FuzzedDataProvider& in) {
  sim::SetDomainController(in.ConsumeIntegral<int>());
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return;  // no key
    case 1:
      sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey);
      break;
    case 2:
      sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey);
      sim::DenyKey(HKEY_LOCAL_MACHINE, kAutologonKey, fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write));
      break;
    default:
      sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey);
      break;
  }
  if (in.ConsumeBool()) {
    sim::RegValue value;
    value.type = in.ConsumeIntegralInRange<DWORD>(0, 11);
    value.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    sim::SetValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Reset();
  sim::SetTracing(false);  // a string per site call is most of the cost of an input
  const StartOptions word = in.ConsumeIntegral<std::uint32_t>();
  const bool secure = in.ConsumeBool();
  ProvisionStation(in);
  fuzz::CallerBuffer caller(in);

  // A roomy buffer shows every line the rules give.
  StartOptions corrected = word;
  std::string roomy(4096, '\0');
  const bool unchanged = tal::ValidateStartOptions(corrected, secure, {roomy.data(), 4096});
  const std::string text = roomy.c_str();

  FUZZ_CHECK(unchanged == (corrected == word));
  FUZZ_CHECK(unchanged == text.empty());
  FUZZ_CHECK((corrected & ~TAL_OPT_VALID_MASK) == 0);
  const StartOptions kept = TAL_OPT_SERVICES | TAL_OPT_MESH | TAL_OPT_MANUAL_LOGON;
  FUZZ_CHECK((corrected & word & kept) == (word & kept));

  const auto split = rule_lines::SplitRuleLines(text);
  FUZZ_CHECK(split.has_value());
  const std::vector<tal::Rule>& rules = split->rules;
  const std::vector<std::string>& lines = split->lines;
  int desktopLines = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) FUZZ_CHECK(rules[i - 1] < rules[i]);  // rule order, each rule at most once
    if (rule_lines::TakesTheDesktopAway(rules[i])) ++desktopLines;
  }
  FUZZ_CHECK(desktopLines <= 1);

  // Idempotent while the station's answers stay the same.
  StartOptions again = corrected;
  char second[256] = "";
  FUZZ_CHECK(tal::ValidateStartOptions(again, secure, {second, sizeof second}));
  FUZZ_CHECK(again == corrected);
  FUZZ_CHECK(second[0] == '\0');

  // The caller's own buffer: the same word and result, and exactly what the bounded appends of
  // those lines leave in a buffer of that capacity.
  StartOptions callers = word;
  FUZZ_CHECK(tal::ValidateStartOptions(callers, secure, {caller.text(), caller.capacity()}) == unchanged);
  FUZZ_CHECK(callers == corrected);
  caller.CheckAfterCall();
  if (caller.present()) {
    std::string expected;
    if (fuzz::ModelAppends(caller.terminatedOnEntry(), caller.EntryText(), caller.capacity(), lines,
                           expected)) {
      FUZZ_CHECK(caller.Text() == expected);
    }
  }
  FUZZ_CHECK(sim::Leaks().empty());
  return 0;
}
