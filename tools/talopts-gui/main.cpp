// talopts-gui: the station dialog. It shows what dialog_logic makes of a reading of tal64.dll and
// hands Apply to it; this file only puts texts and states into the controls of talopts-gui.rc
// and takes the person's clicks and keys from them.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog_logic.h"
#include "dialog_resources.h"
#include "station_lock.h"
#include "tal_library.h"
#include "win32_text.h"

namespace talopts::gui {
namespace {

static_assert(tal::kOptionCount == 5, "talopts-gui.rc has a box and its reason for each option of the table");
static_assert(static_cast<UINT>(Check::Unchecked) == BST_UNCHECKED && static_cast<UINT>(Check::Checked) == BST_CHECKED &&
              static_cast<UINT>(Check::Indeterminate) == BST_INDETERMINATE);

// The columns of a report's items, in dialog units.
constexpr int kTabStops[] = {92, 142, 192};

int BoxId(std::size_t i) { return IDC_BOX_FIRST + static_cast<int>(i); }
int ReasonId(std::size_t i) { return IDC_REASON_FIRST + static_cast<int>(i); }

void SetText(HWND dialog, int id, const std::string& text) { SetDlgItemTextW(dialog, id, Wide(text).c_str()); }

// The width of a label as the box draws it, in pixels: its font, without the '&' of its mnemonic.
int TextWidth(HWND box, std::wstring text) {
  text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
  const HDC dc = GetDC(box);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  return size.cx;
}

// A box's label on one line where it fits beside the square; otherwise, where the meaning alone
// fits, the option's name in its parentheses on a line of its own, so that the box never breaks
// a name at its hyphen.
std::wstring FittedLabel(HWND box, const std::string& label) {
  std::wstring text = Wide(label);
  const std::size_t name = text.rfind(L" (");
  if (name == std::wstring::npos) return text;
  RECT client{};
  GetClientRect(box, &client);
  const int room = client.right - GetSystemMetrics(SM_CXMENUCHECK) - 2 * GetSystemMetrics(SM_CXEDGE);
  if (TextWidth(box, text) <= room || TextWidth(box, text.substr(0, name)) > room) return text;
  text[name] = L'\n';
  return text;
}

void ShowError(HWND owner, const std::string& message) {
  MessageBoxW(owner, Wide(message).c_str(), Wide(kTitle).c_str(), MB_OK | MB_ICONERROR);
}

// Fills a list box, and lets it scroll sideways as far as its widest item reaches.
void FillList(HWND dialog, int id, const std::vector<std::string>& items, bool tabbed) {
  const HWND list = GetDlgItem(dialog, id);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  int tabs[std::size(kTabStops)];
  for (std::size_t i = 0; i < std::size(kTabStops); ++i) {
    RECT units{kTabStops[i], 0, 0, 0};
    MapDialogRect(dialog, &units);
    tabs[i] = units.left;
  }
  const HDC dc = GetDC(list);
  const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
  LONG widest = 0;
  for (const std::string& item : items) {
    const std::wstring text = Wide(item);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const DWORD extent = GetTabbedTextExtentW(dc, text.c_str(), static_cast<int>(text.size()),
                                              tabbed ? static_cast<int>(std::size(tabs)) : 0, tabs);
    widest = std::max<LONG>(widest, LOWORD(extent));
  }
  SelectObject(dc, font);
  ReleaseDC(list, dc);
  SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// ---- a report: a confirmation, a refusal, a result ---------------------------------------

struct ReportArgs {
  const Report* report;
  bool confirmation;
};

void InitReport(HWND dialog, const ReportArgs& args) {
  SetWindowTextW(dialog, Wide(args.report->title).c_str());
  SetText(dialog, IDC_REPORT_HEADLINE, args.report->headline);
  const HWND list = GetDlgItem(dialog, IDC_REPORT_ITEMS);
  SendMessageW(list, LB_SETTABSTOPS, std::size(kTabStops), reinterpret_cast<LPARAM>(kTabStops));
  FillList(dialog, IDC_REPORT_ITEMS, args.report->items, true);
  if (args.confirmation) {
    SetDlgItemTextW(dialog, IDOK, L"" TALGUI_APPLY);
    return;
  }
  // Only an answer to give: OK takes Cancel's place, and Esc still closes.
  const HWND cancel = GetDlgItem(dialog, IDCANCEL);
  RECT place;
  GetWindowRect(cancel, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(cancel, SW_HIDE);
}

INT_PTR CALLBACK ReportProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // No exception may cross the window procedure: a report that cannot be shown is ended.
      try {
        InitReport(dialog, *reinterpret_cast<const ReportArgs*>(lParam));
      } catch (const std::exception& failure) {
        ShowError(dialog, std::string("internal error: ") + failure.what());
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;  // the focus on the first control that takes it
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

INT_PTR ShowReport(HWND owner, const Report& report, bool confirmation) {
  ReportArgs args{&report, confirmation};
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_REPORT), owner, ReportProc,
                         reinterpret_cast<LPARAM>(&args));
}

// ---- what Apply needs: tal64.dll, the station-wide lock, the person -----------------------

class Win32Station final : public Station {
 public:
  Win32Station(const TalLibrary& library, HWND owner) : library_(library), owner_(owner) {}

  Reading Get() override { return library_.Get(); }
  void Set(Setting& setting) override { library_.Set(setting); }
  std::optional<std::string> Lock() override {
    lock_.emplace(tal::StationLock::Use::Change);
    if (lock_->Held()) return std::nullopt;
    std::string line = lock_->RefusalLine();
    lock_.reset();
    return line;
  }
  void Unlock() override { lock_.reset(); }
  bool Confirm(const Report& confirmation) override { return ShowReport(owner_, confirmation, true) == IDOK; }

 private:
  const TalLibrary& library_;
  HWND owner_;
  std::optional<tal::StationLock> lock_;
};

// ---- the main dialog --------------------------------------------------------------------

struct DialogState {
  std::unique_ptr<TalLibrary> library;
  StationFacts facts;
  Reading reading;
  StationView view;
  Checks checks{};
};

void UpdateApply(HWND dialog, const DialogState& state) {
  const HWND apply = GetDlgItem(dialog, IDC_APPLY);
  const bool change = AsksForChange(RequestOf(state.view, state.checks));
  // A disabled control keeps no focus: it moves to the first box that can take it.
  if (!change && GetFocus() == apply) SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
  EnableWindow(apply, change);
}

void Show(HWND dialog, DialogState& state, Reading reading) {
  state.reading = std::move(reading);
  state.view = ViewOf(state.reading, state.facts);
  state.checks = ChecksOf(state.view);
  for (std::size_t i = 0; i < state.view.boxes.size(); ++i) {
    const BoxView& box = state.view.boxes[i];
    SetDlgItemTextW(dialog, BoxId(i), FittedLabel(GetDlgItem(dialog, BoxId(i)), box.label).c_str());
    CheckDlgButton(dialog, BoxId(i), static_cast<UINT>(box.check));
    EnableWindow(GetDlgItem(dialog, BoxId(i)), box.enabled);
    SetText(dialog, ReasonId(i), box.reason);
  }
  SetText(dialog, IDC_READING, state.view.reading);
  SetText(dialog, IDC_STATION, state.view.station);
  SetText(dialog, IDC_DESKTOP, state.view.desktop);
  SetText(dialog, IDC_WARNING, state.view.warning);
  FillList(dialog, IDC_LINES, state.view.lines, false);
  UpdateApply(dialog, state);
  // The focus may have been on a box that is greyed now.
  const HWND focus = GetFocus();
  if (focus != nullptr && !IsWindowEnabled(focus)) SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
}

void ApplyChange(HWND dialog, DialogState& state) {
  ApplyOutcome outcome;
  {
    Win32Station station(*state.library, dialog);
    outcome = Apply(RequestOf(state.view, state.checks), state.reading, state.facts, station);
  }
  if (outcome.reading) Show(dialog, state, std::move(*outcome.reading));
  if (outcome.report) ShowReport(dialog, *outcome.report, false);
}

void Command(HWND dialog, DialogState& state, int id, int code) {
  if (id >= IDC_BOX_FIRST && id < BoxId(tal::kOptionCount) && code == BN_CLICKED) {
    const std::size_t i = static_cast<std::size_t>(id - IDC_BOX_FIRST);
    state.checks[i] = NextCheck(state.view.boxes[i].check, state.checks[i]);
    CheckDlgButton(dialog, id, static_cast<UINT>(state.checks[i]));
    UpdateApply(dialog, state);
    return;
  }
  switch (id) {
    case IDC_REFRESH:
      Show(dialog, state, state.library->Get());
      break;
    case IDC_APPLY:
      ApplyChange(dialog, state);
      break;
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
    default:
      break;
  }
}

INT_PTR CALLBACK StationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // No exception may cross the window procedure: it is said, and the dialog stays.
  try {
    switch (message) {
      case WM_INITDIALOG:
        state = reinterpret_cast<DialogState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, Wide(kTitle).c_str());
        Show(dialog, *state, state->library->Get());
        return TRUE;
      case WM_COMMAND:
        if (state != nullptr) Command(dialog, *state, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case WM_DPICHANGED:
        // The dialog manager scales the dialog; the lists' widths in pixels follow after it.
        PostMessageW(dialog, WM_APP, 0, 0);
        return FALSE;
      case WM_APP:
        if (state != nullptr) FillList(dialog, IDC_LINES, state->view.lines, false);
        return TRUE;
      case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    }
  } catch (const std::exception& failure) {
    ShowError(dialog, std::string("internal error: ") + failure.what());
    return TRUE;
  }
  return FALSE;
}

int Run() {
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  std::string error;
  DialogState state;
  state.library = TalLibrary::Load(error);
  if (!state.library) {
    ShowError(nullptr, error);
    return kUsageStatus;
  }
  state.facts = FactsOf(*state.library);
  const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STATION), nullptr,
                                        StationProc, reinterpret_cast<LPARAM>(&state));
  if (ended == -1) {
    ShowError(nullptr, "cannot show the dialog: " + WindowsErrorText(GetLastError()));
    return 2;
  }
  return 0;
}

}  // namespace
}  // namespace talopts::gui

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return talopts::gui::Run();
  } catch (const std::exception& failure) {
    talopts::gui::ShowError(nullptr, std::string("internal error: ") + failure.what());
    return 2;
  }
}
