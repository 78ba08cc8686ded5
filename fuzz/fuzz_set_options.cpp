// TalSetStartOptions over fuzzed stations, requests, platform failures and caller's buffers.
// Whatever the input: a result that is one of the three, the caller's handler back, nothing
// left held, the buffer within its capacity, no service configuration changed but its start
// type, a secured station's desktop untouched, at most one record whose type follows the
// result, and every entry of the menu folder that the swap moves still in its source or its
// destination. Each input runs twice on the same station, saved once made and put back for
// the second run, once with a roomy buffer and once with the caller's: the result and what is
// written must not depend on the buffer. Every line is one the library's catalogue knows, and
// what the lines say agrees with the result. A change that met no platform failure, on a
// station that lets it read what it writes, says what the next reading shows: OK reads back as
// the word asked for, OK and clean; otherwise every option the station holds otherwise, and every
// option a line of the reading finds amiss, is one of the change's lines.
#include "consistency_rules.h"
#include "registry_paths.h"
#include "fuzz_lines.h"
#include "fuzz_station.h"
#include "start_options.h"

namespace {

struct Run {
  std::uint32_t result = 0;
  bool injected = false;
  std::uint64_t valueWrites = 0;
  std::optional<fuzz::Tree> menu;
  std::optional<fuzz::Tree> backup;
  std::vector<sim::EventRecord> records;
};

Run Apply(const fuzz::Station& station, const fuzz::Fault& fault, std::uint32_t requested, char* text,
          std::uint32_t capacity) {
  // The direction of the swap, from the request as the station's answers correct it.
  StartOptions applied = requested;
  tal::ValidateStartOptions(applied, station.secure, {});
  const bool restore = (applied & TAL_OPT_RESTRICTED_DESKTOP) == 0;

  _set_invalid_parameter_handler(fuzz::CallersHandler);
  fault.Arm();
  Run run;
  run.result = TalSetStartOptions(requested, text, capacity);
  run.injected = sim::FaultsInjected() != 0;
  sim::ClearFaults();
  run.valueWrites = sim::ValueWrites();
  run.menu = fuzz::ReadTree(fuzz::ProfileFolder("WinX"));
  run.backup = fuzz::ReadTree(fuzz::ProfileFolder("WinX.TalBak"));
  run.records = sim::EventRecords();

  FUZZ_CHECK(fuzz::IsResult(run.result));
  FUZZ_CHECK(sim::InstalledInvalidParameterHandler() == &fuzz::CallersHandler);
  FUZZ_CHECK(sim::Leaks().empty());
  FUZZ_CHECK(sim::ChangesBeyondStartType() == 0);
  if (station.secure) {
    FUZZ_CHECK(fuzz::PolicyValues() == station.policies);
    FUZZ_CHECK(run.menu == station.menu);
    FUZZ_CHECK(run.backup == station.backup);
  }
  FUZZ_CHECK(run.records.size() <= 1);
  if (!run.injected) FUZZ_CHECK(run.records.size() == 1);
  // The record is written before the mark is cleared: a mark left set after it can make the
  // call an error that its record, of the settings alone, does not show.
  const bool markLeftSet =
      sim::GetValue(HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue) == sim::DwordValue(1);
  for (const sim::EventRecord& record : run.records) {
    if (!markLeftSet) FUZZ_CHECK(record.type == (run.result == TAL_STATUS_ERROR ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE));
    FUZZ_CHECK(record.strings.size() == 2);
  }
  const auto kept = [&](bool towardsMenu) {
    return towardsMenu ? fuzz::KeptEntries(station.backup, run.backup, run.menu)
                       : fuzz::KeptEntries(station.menu, run.menu, run.backup);
  };
  // A failed read of the credentials can turn the correction, and so the direction, around.
  FUZZ_CHECK(kept(restore) || (run.injected && kept(!restore)));
  return run;
}

void CheckNextReading(std::uint32_t requested, std::uint32_t result, const std::string& said) {
  StartOptions word = 0;
  std::string read(8192, '\0');
  _set_invalid_parameter_handler(fuzz::CallersHandler);
  const std::uint32_t readResult = TalGetStartOptions(&word, read.data(), 8192);
  read.resize(std::char_traits<char>::length(read.c_str()));
  const StartOptions asked = requested & TAL_OPT_VALID_MASK;
  if (result == TAL_STATUS_OK) {
    FUZZ_CHECK(word == asked);
    FUZZ_CHECK(readResult == TAL_STATUS_OK);
    FUZZ_CHECK(read.empty());
    return;
  }
  // What the station holds otherwise than asked, and what the reading finds amiss, is named; the
  // rules' corrections of what it holds follow from that (a Winlogon value left at manual logon
  // takes the restricted desktop away in the reading, say).
  const StartOptions named = fuzz::OptionsNamed(said);
  FUZZ_CHECK(((fuzz::HeldWord(word, read) ^ asked) & ~named) == 0);
  FUZZ_CHECK((fuzz::OptionsNamed(read, true) & ~named) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const fuzz::Teardown teardown;
  const fuzz::Station station = fuzz::MakeStation(in);
  const fuzz::Fault fault(in);
  const std::uint32_t requested =
      in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>() : in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7FF);
  fuzz::CallerBuffer caller(in);

  const sim::Snapshot made = sim::Save();

  std::string roomy(8192, '\0');
  const Run first = Apply(station, fault, requested, roomy.data(), 8192);
  const std::string text = roomy.c_str();
  fuzz::CheckChangeLines(first.result, text);
  // Without a platform failure, an error always names what failed.
  if (!first.injected) FUZZ_CHECK(first.result != TAL_STATUS_ERROR || !text.empty());
  if (!first.injected && !station.readsRefused) CheckNextReading(requested, first.result, text);

  // The same station once more, for the caller's buffer.
  sim::Restore(made);
  const Run second = Apply(station, fault, requested, caller.text(), caller.capacity());
  caller.CheckAfterCall();
  // The same failure, or none, is answered the same way whatever buffer the caller gave.
  FUZZ_CHECK(second.injected == first.injected);
  FUZZ_CHECK(second.result == first.result);
  FUZZ_CHECK(second.valueWrites == first.valueWrites);
  FUZZ_CHECK(second.menu == first.menu);
  FUZZ_CHECK(second.backup == first.backup);
  FUZZ_CHECK(second.records.size() == first.records.size());
  if (!first.records.empty()) FUZZ_CHECK(second.records[0].strings == first.records[0].strings);
  if (caller.present() && caller.terminatedOnEntry() &&
      caller.EntryText().size() + text.size() + 1 <= caller.capacity()) {
    FUZZ_CHECK(caller.Text() == caller.EntryText() + text);
  }
  return 0;
}
