// A DLL named like the security-status library, planted where a careless loader looks (the
// current folder): the loading tests check that tal64.dll never binds to it when loaded as
// its header says. It answers as a secured domain controller, unlike any station of the tests.
extern "C" __declspec(dllexport) int getSecureStatus(void) { return 1; }
extern "C" __declspec(dllexport) int getDomainController(void) { return 1; }
