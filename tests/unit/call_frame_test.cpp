// The call frame installs IgnoreInvalidParameter and puts the caller's handler back on every
// path out, early returns and nested frames included.
#include "call_frame.h"
#include "security_status.h"
#include "sim_test.h"

namespace {

// Checks that tal::CallFrame swaps the process's invalid parameter handler for its lifetime, and
// that the two security questions are put to the platform on each call. CallersHandler does
// nothing; its address tells a restored handler from the installed one.
void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

// Both returns lie behind the frame's construction, so its destructor runs on either path.
int EarlyReturn(bool early) {
  tal::CallFrame frame;
  if (early) return 1;
  return 2;
}

TEST_F(SimTest, CallFrameInstallsAndRestores) {
  _set_invalid_parameter_handler(CallersHandler);
  {
    tal::CallFrame frame;
    EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &tal::IgnoreInvalidParameter);
    {
      // The inner frame finds the outer one's handler installed and must put back that one, not
      // the caller's.
      tal::CallFrame inner;
      EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &tal::IgnoreInvalidParameter);
    }
    EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &tal::IgnoreInvalidParameter);
  }
  EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler);
  for (bool early : {true, false}) {
    EarlyReturn(early);
    EXPECT_EQ(sim::InstalledInvalidParameterHandler(), &CallersHandler);
  }
  tal::IgnoreInvalidParameter(L"expression", L"function", L"file", 1, 0);  // returns at once
}

TEST_F(SimTest, SecurityStatusIsAskedAfreshAndInterpreted) {
  struct Answer {
    int value;
    bool secure;
    bool domainController;
  };
  // Secure mode means exactly 1, whereas any non-zero answer counts as a domain controller: -1
  // gives false and true.
  for (const Answer& a : {Answer{0, false, false}, Answer{1, true, true}, Answer{2, false, true},
                          Answer{-1, false, true}}) {
    sim::SetSecureStatus(a.value);
    sim::SetDomainController(a.value);
    EXPECT_EQ(tal::IsSecureMode(), a.secure) << a.value;
    EXPECT_EQ(tal::IsDomainController(), a.domainController) << a.value;
  }
  EXPECT_EQ(sim::SecureStatusCalls(), 4u);
  EXPECT_EQ(sim::DomainControllerCalls(), 4u);
}

}  // namespace
