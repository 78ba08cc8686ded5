#include "plan.h"

#include <algorithm>

#include "consistency_rules.h"

namespace talopts {

std::uint32_t ComparedOptions(const Request& request, std::uint32_t held, std::uint32_t intended, std::uint32_t target) {
  if (!request.relative) return TAL_OPT_VALID_MASK;
  return (request.set | request.clear | (intended ^ target) | (held ^ target)) & TAL_OPT_VALID_MASK;
}

Correction CorrectOnStation(std::uint32_t word, const StationFacts& facts) {
  char text[TAL_TEXT_CAPACITY] = "";
  Correction correction{word, {}};
  const tal::StationAnswers answers{facts.secured.value_or(false), facts.domainController.value_or(false),
                                    facts.credentials};
  tal::CorrectByTheRules(correction.word, answers, {text, sizeof text});
  correction.lines = SplitLines(text);
  return correction;
}

Plan MakePlan(const Request& asked, const Reading& reading, const StationFacts& facts) {
  Plan plan{asked, reading, asked.Resolve(reading.word())};
  plan.target = CorrectOnStation(plan.intended, facts);
  plan.compared = ComparedOptions(asked, reading.held(), plan.intended, plan.target.word);
  plan.differences = Differences(reading.states(), plan.target.word, plan.compared);
  const bool mendable =
      std::any_of(plan.differences.begin(), plan.differences.end(), [](const Difference& d) { return d.mendable; });
  plan.status = mendable ? PlanStatus::Mendable : plan.differences.empty() ? PlanStatus::AsAsked : PlanStatus::Unmendable;
  return plan;
}

ExitStatus ExitStatusOf(PlanStatus status) {
  switch (status) {
    case PlanStatus::AsAsked:
      return ExitStatus::Ok;
    case PlanStatus::Mendable:
      return ExitStatus::Adjusted;
    case PlanStatus::Unmendable:
      break;
  }
  return ExitStatus::Error;
}

}  // namespace talopts
