// A time-out of each test's own, for the programs that run under Wine: a test that does not end
// in time is named, and its program ends then with status 1, instead of hanging until CTest's
// time-out of the whole program, which says nothing of which test it was. Included by a program's
// fixture, or linked in through test_time_out.cpp: it registers itself once per program.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "notice_after.h"

// Each test ends within its own time: one that does not is named, and the program ends then with
// status 1, instead of hanging until CTest's time-out of the whole program says nothing of which.
class TestTimeOut : public ::testing::EmptyTestEventListener {
 public:
  explicit TestTimeOut(std::chrono::seconds limit) : limit_(limit) {}

  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    const std::chrono::seconds limit = limit_;
    watch_.emplace(limit, [name, limit] {
      std::fprintf(stderr, "[ TIMEOUT  ] %s did not end within %lld s\n", name.c_str(),
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::fflush(stdout);
      ExitProcess(1);
    });
  }
  void OnTestEnd(const ::testing::TestInfo&) override { watch_.reset(); }

 private:
  std::chrono::seconds limit_;
  std::optional<talopts::NoticeAfter> watch_;
};

// Made once per program, before its tests run.
inline const bool kTestsTimedOut = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestTimeOut(std::chrono::seconds(120)));
  return true;
}();
