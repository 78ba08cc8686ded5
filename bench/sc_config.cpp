// sc_config.exe: "sc config NAME start= TYPE" for the per-value benchmark, since Wine 8's sc.exe
// has no config command (and writing the service's Start value with reg.exe changes nothing the
// service control manager answers with). One process, one connection to the service control
// manager, one ChangeServiceConfigW: what sc.exe does for that command.
//
//   sc_config.exe config NAME start= boot|system|auto|demand|disabled
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  struct StartType {
    const wchar_t* name;
    DWORD type;
  };
  const StartType types[] = {{L"boot", SERVICE_BOOT_START},
                             {L"system", SERVICE_SYSTEM_START},
                             {L"auto", SERVICE_AUTO_START},
                             {L"demand", SERVICE_DEMAND_START},
                             {L"disabled", SERVICE_DISABLED}};
  if (argc != 5 || std::wcscmp(argv[1], L"config") != 0 || std::wcscmp(argv[3], L"start=") != 0) {
    std::fprintf(stderr, "usage: sc_config.exe config NAME start= boot|system|auto|demand|disabled\n");
    return 1639;  // ERROR_INVALID_COMMAND_LINE, as sc.exe answers
  }
  DWORD startType = SERVICE_NO_CHANGE;
  for (const StartType& type : types) {
    if (std::wcscmp(argv[4], type.name) == 0) startType = type.type;
  }
  if (startType == SERVICE_NO_CHANGE) {
    std::fprintf(stderr, "sc_config: unknown start type\n");
    return 87;  // ERROR_INVALID_PARAMETER
  }
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return static_cast<int>(GetLastError());
  const SC_HANDLE service = OpenServiceW(manager, argv[2], SERVICE_CHANGE_CONFIG);
  DWORD status = ERROR_SUCCESS;
  if (service == nullptr) {
    status = GetLastError();
  } else {
    if (!ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr)) {
      status = GetLastError();
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  if (status == ERROR_SUCCESS) std::printf("[SC] ChangeServiceConfig SUCCESS\n");
  return static_cast<int>(status);
}
