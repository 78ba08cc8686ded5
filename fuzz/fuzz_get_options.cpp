// TalGetStartOptions over fuzzed stations, platform failures and caller's buffers. Whatever the
// input: a result that is one of the three, the caller's handler back, nothing left held, the
// buffer within its capacity, a word without undefined bits (and without desktop bits on a
// secured station), a station left exactly as it was; and, with the same failure or none, the
// same word, result and text on every call, with or without a buffer, appended behind what the
// caller had: a failure is answered the same way whatever buffer the caller gave. Every line
// is one the library's catalogue knows, and what the lines say agrees with the result.
#include "fuzz_lines.h"
#include "fuzz_station.h"
#include "start_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const fuzz::Teardown teardown;
  const fuzz::Station station = fuzz::MakeStation(in);
  const fuzz::Fault fault(in);
  fuzz::CallerBuffer caller(in);

  _set_invalid_parameter_handler(fuzz::CallersHandler);
  std::uint32_t word = 0xdeadbeef;
  fault.Arm();
  const std::uint32_t result = TalGetStartOptions(&word, caller.text(), caller.capacity());
  const std::uint64_t injected = sim::FaultsInjected();
  sim::ClearFaults();

  FUZZ_CHECK(fuzz::IsResult(result));
  FUZZ_CHECK(sim::InstalledInvalidParameterHandler() == &fuzz::CallersHandler);
  FUZZ_CHECK(sim::Leaks().empty());
  caller.CheckAfterCall();
  FUZZ_CHECK((word & ~TAL_OPT_VALID_MASK) == 0);
  if (station.secure) FUZZ_CHECK((word & (TAL_OPT_RESTRICTED_DESKTOP | TAL_OPT_RESTRICTED_SHUTDOWN)) == 0);
  FUZZ_CHECK(sim::ValueWrites() == 0);
  FUZZ_CHECK(fuzz::ReadTree(fuzz::ProfileFolder("WinX")) == station.menu);
  FUZZ_CHECK(fuzz::ReadTree(fuzz::ProfileFolder("WinX.TalBak")) == station.backup);

  // The same call again, with a roomy buffer and with none.
  std::string roomy(8192, '\0');
  std::uint32_t again = 0;
  fault.Arm();
  FUZZ_CHECK(TalGetStartOptions(&again, roomy.data(), 8192) == result);
  FUZZ_CHECK(sim::FaultsInjected() == injected);
  const std::string text = roomy.c_str();
  std::uint32_t silent = 0;
  fault.Arm();
  FUZZ_CHECK(TalGetStartOptions(&silent, nullptr, 0) == result);
  FUZZ_CHECK(sim::FaultsInjected() == injected);
  sim::ClearFaults();
  FUZZ_CHECK(again == word);
  FUZZ_CHECK(silent == word);
  fuzz::CheckReadingLines(result, text);
  // A buffer with room for everything gets the lines behind what it held.
  if (caller.present() && caller.terminatedOnEntry() &&
      caller.EntryText().size() + text.size() + 1 <= caller.capacity()) {
    FUZZ_CHECK(caller.Text() == caller.EntryText() + text);
  }
  FUZZ_CHECK(sim::Leaks().empty());
  return 0;
}
