#include "fault_sweep/runs.h"

#include <gtest/gtest.h>

#include "diagnostic_lines.h"
#include "support/sentinel_buffer.h"

namespace sweep {
namespace {

void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

}  // namespace

std::uint32_t CapacityFor(sim::FaultMode mode) {
  switch (mode) {
    case sim::FaultMode::Once:
      return kRoomy;
    case sim::FaultMode::FromThenOn:
      break;
  }
  return kSmall;
}

Outcome RunExport(const Shape& shape, Export which, StartOptions requested, const Fault& fault,
                  const std::function<void()>& edit, std::uint32_t capacity) {
  sim::Reset();
  Provision(shape);
  if (edit) edit();
  Outcome out;
  out.before = TakeSnapshot();

  SentinelBuffer buffer("", capacity);
  _set_invalid_parameter_handler(CallersHandler);
  sim::ResetCallCounters();
  if (fault.at != 0) sim::FailAt(fault.at, fault.mode, fault.failure);
  StartOptions word = 0xdeadbeef;
  if (which == Export::Get) {
    out.result = TalGetStartOptions(&word, buffer.text(), buffer.capacity());
  } else {
    out.result = TalSetStartOptions(requested, buffer.text(), buffer.capacity());
  }
  out.injected = sim::FaultsInjected();
  out.trace = sim::Trace();
  sim::ClearFaults();

  out.word = word;
  out.text = buffer.Text();
  out.after = TakeSnapshot();
  out.records = sim::EventRecords();
  if (which == Export::Set) {
    char text[TAL_TEXT_CAPACITY] = "";
    out.readBack.result = TalGetStartOptions(&out.readBack.word, text, sizeof text);
    out.readBack.text = text;
  }

  EXPECT_TRUE(out.result == TAL_STATUS_OK || out.result == TAL_STATUS_ADJUSTED || out.result == TAL_STATUS_ERROR)
      << std::hex << out.result;
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler) << "the caller's handler is back";
  EXPECT_EQ(sim::Leaks(), "");
  EXPECT_EQ(buffer.Problems(capacity == kRoomy), "") << "message buffer";
  EXPECT_LE(out.records.size(), 1u);
  // The record is written before the mark is cleared: a mark left set after it makes the call an
  // error that its record, of the settings alone, does not show.
  const bool markLeftSet = out.text.find(tal::lines::kChangeMarkNotCleared) != std::string::npos;
  for (const sim::EventRecord& record : out.records) {
    if (!markLeftSet) {
      EXPECT_EQ(record.type, out.result == TAL_STATUS_ERROR ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE);
    }
  }
  if (which == Export::Get) {
    EXPECT_EQ(out.after, out.before) << "reading changes nothing";
  }
  return out;
}

void ExpectSwapKeptEntries(const Snapshot& before, const Snapshot& after, bool restore) {
  const std::optional<Tree>& source = restore ? before.backup : before.menu;
  const std::optional<Tree>& sourceAfter = restore ? after.backup : after.menu;
  const std::optional<Tree>& destinationAfter = restore ? after.menu : after.backup;
  if (!source) return;
  const auto holds = [](const std::optional<Tree>& tree, const std::string& path, const std::string& content) {
    return tree && tree->count(path) && tree->at(path) == content;
  };
  for (const auto& [path, content] : *source) {
    bool kept = holds(sourceAfter, path, content) || holds(destinationAfter, path, content);
    for (const auto& [name, tree] : after.aside) kept = kept || holds(tree, path, content);
    EXPECT_TRUE(kept) << "menu entry lost: " << path << "\n" << Describe(after);
  }
}

}  // namespace sweep
