// Readings on several threads at once: each call hands back only its own group texts. Each
// thread reads a station of its own (the sim keeps one per thread) on which a different set of
// services is missing, so a text of another call would show as a wrong line.
#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "service_groups.h"
#include "sim/sim.h"
#include "start_options.h"

namespace {

constexpr int kThreads = 8;
constexpr int kReadingsPerThread = 20000;

// A secured station (no policies or menu folder to read, so that the readings come fast) on
// which thread t misses, in every group, the service whose place in the group is t modulo its
// size; everything else is on.
std::string SetUpStation(int t) {
  sim::Reset();
  sim::SetSecureStatus(1);
  sim::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "AutoAdminLogon", "0");
  std::string expected;
  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    const std::span<const tal::ServiceEntry> rows = tal::Rows(group.rows);
    for (std::size_t index = 0; index < rows.size(); ++index) {
      if (index == static_cast<std::size_t>(t) % rows.size()) {
        expected += std::string("Unable to access ") + rows[index].displayName + "!\t\n";
      } else {
        sim::AddService(rows[index].keyName, rows[index].onStartType);
      }
    }
  }
  return expected;
}

TEST(ConcurrentReadings, NoCallSeesAnotherCallsText) {
  std::atomic<int> foreign{0};
  std::atomic<int> readings{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &foreign, &readings] {
      const std::string expected = SetUpStation(t);
      for (int i = 0; i < kReadingsPerThread; ++i) {
        StartOptions word = 0;
        char text[512] = "";
        if (TalGetStartOptions(&word, text, sizeof text) != TAL_STATUS_ERROR || text != expected) ++foreign;
        ++readings;
      }
      if (!sim::Leaks().empty()) ++foreign;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(readings.load(), kThreads * kReadingsPerThread);
  EXPECT_EQ(foreign.load(), 0) << "readings that came back with another call's text";
}

}  // namespace
