// talopts-gui: the station dialog. It shows what dialog_logic makes of a reading of tal64.dll and
// hands Apply to it; this file only makes a row of controls for each option of the table, puts
// texts and states into the controls of talopts-gui.rc, takes the person's clicks and keys from
// them, and runs the library's calls on a thread of their own, so that the window answers while
// they wait for another change.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialog_logic.h"
#include "dialog_resources.h"
#include "notice_after.h"
#include "tal_library.h"
#include "win32_text.h"

namespace talopts::gui {
namespace {

static_assert(static_cast<UINT>(Check::Unchecked) == BST_UNCHECKED && static_cast<UINT>(Check::Checked) == BST_CHECKED &&
              static_cast<UINT>(Check::Indeterminate) == BST_INDETERMINATE);
static_assert(IDC_BOX_FIRST + tal::kOptionCount <= IDC_REASON_FIRST, "the boxes' identifiers run into the reasons'");

// The columns of a report's items, in dialog units.
constexpr int kTabStops[] = {92, 142, 192};

// What the thread of the library's calls hands back to the window: a reading, the outcome of
// Apply, a notice that a call waits, or what went wrong.
constexpr UINT kRefit = WM_APP;
constexpr UINT kRead = WM_APP + 1;
constexpr UINT kApplied = WM_APP + 2;
constexpr UINT kWaiting = WM_APP + 3;
constexpr UINT kFailed = WM_APP + 4;

int BoxId(std::size_t i) { return IDC_BOX_FIRST + static_cast<int>(i); }
int ReasonId(std::size_t i) { return IDC_REASON_FIRST + static_cast<int>(i); }

void SetText(HWND dialog, int id, const std::string& text) { SetDlgItemTextW(dialog, id, Wide(text).c_str()); }

// A rectangle of dialog units, in the dialog's pixels.
RECT InPixels(HWND dialog, int x, int y, int width, int height) {
  RECT rect{x, y, x + width, y + height};
  MapDialogRect(dialog, &rect);
  return rect;
}

RECT PlaceInDialog(HWND dialog, HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

HWND MakeControl(HWND dialog, const wchar_t* type, DWORD style, int id, const RECT& place, HWND after) {
  const HWND control = CreateWindowExW(0, type, L"", WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                       place.right - place.left, place.bottom - place.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) throw std::runtime_error("cannot make a control of the dialog: " + WindowsErrorText(GetLastError()));
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  // The tab order is the order of the children: the row goes where the group of options stands.
  SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

// A row for each option of the table in the options' group, which grows by them; what lies below
// the group moves down as far, and the dialog grows with it.
void MakeRows(HWND dialog) {
  const HWND group = GetDlgItem(dialog, IDC_OPTIONS_GROUP);
  const RECT grown = InPixels(dialog, 0, 0, 0, static_cast<int>(tal::kOptionCount) * TALGUI_ROW_HEIGHT);
  const int by = grown.bottom;
  const RECT groupPlace = PlaceInDialog(dialog, group);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const RECT place = PlaceInDialog(dialog, child);
    if (child == group) {
      SetWindowPos(child, nullptr, 0, 0, place.right - place.left, place.bottom - place.top + by,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (place.top >= groupPlace.bottom) {
      SetWindowPos(child, nullptr, place.left, place.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  HWND after = group;
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    const int y = TALGUI_FIRST_ROW + static_cast<int>(i) * TALGUI_ROW_HEIGHT;
    after = MakeControl(dialog, L"Button", BS_3STATE | BS_MULTILINE | BS_TOP | WS_TABSTOP, BoxId(i),
                        InPixels(dialog, TALGUI_BOX_X, y, TALGUI_BOX_WIDTH, TALGUI_BOX_HEIGHT), after);
    after = MakeControl(dialog, L"Static", SS_LEFT | SS_NOPREFIX | WS_GROUP, ReasonId(i),
                        InPixels(dialog, TALGUI_REASON_X, y + 1, TALGUI_REASON_WIDTH, TALGUI_REASON_HEIGHT), after);
  }
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // Centred again, as the dialog manager centred it at its first size.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top + by;
  SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + std::max<LONG>(0, (work.bottom - work.top - height) / 2), width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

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
  for (std::size_t i = 0; i < std::size(kTabStops); ++i) tabs[i] = InPixels(dialog, kTabStops[i], 0, 0, 0).left;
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
  const RECT place = PlaceInDialog(dialog, cancel);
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

// ---- the main dialog --------------------------------------------------------------------

struct DialogState {
  std::unique_ptr<TalLibrary> library;
  StationFacts facts;
  std::optional<Reading> reading;  // none until the first reading is in
  StationView view;
  Checks checks{};
  // The thread of the library's calls, and what it does, while it runs; the control that had the
  // focus before it began; whether Close waits for it.
  std::thread worker;
  std::optional<Work> work;
  HWND focus = nullptr;
  bool closing = false;
};

// The controls as the state allows them: while the library's calls run, nothing but Close.
void UpdateControls(HWND dialog, const DialogState& state) {
  const bool idle = !state.work && state.reading;
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    EnableWindow(GetDlgItem(dialog, BoxId(i)), idle && state.view.boxes[i].enabled);
  }
  EnableWindow(GetDlgItem(dialog, IDC_REFRESH), !state.work);
  const HWND apply = GetDlgItem(dialog, IDC_APPLY);
  const bool change = idle && AsksForChange(RequestOf(state.view, state.checks));
  EnableWindow(apply, change);
  // A disabled control keeps no focus: it moves to the first control that can take it.
  const HWND focus = GetFocus();
  if (focus != nullptr && !IsWindowEnabled(focus)) SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
}

void Show(HWND dialog, DialogState& state, Reading reading) {
  const bool first = !state.reading;
  state.view = ViewOf(reading, state.facts);
  state.reading = std::move(reading);
  state.checks = ChecksOf(state.view);
  for (std::size_t i = 0; i < state.view.boxes.size(); ++i) {
    const BoxView& box = state.view.boxes[i];
    SetDlgItemTextW(dialog, BoxId(i), FittedLabel(GetDlgItem(dialog, BoxId(i)), box.label).c_str());
    CheckDlgButton(dialog, BoxId(i), static_cast<UINT>(box.check));
    SetText(dialog, ReasonId(i), box.reason);
  }
  SetText(dialog, IDC_READING, state.view.reading);
  SetText(dialog, IDC_STATION, state.view.station);
  SetText(dialog, IDC_DESKTOP, state.view.desktop);
  SetText(dialog, IDC_WARNING, state.view.warning);
  FillList(dialog, IDC_LINES, state.view.lines, false);
  if (first) state.focus = GetDlgItem(dialog, BoxId(0));
}

// The library's calls of job run on a thread of their own, and what they come to is posted back
// as the message done with a Result made with new, or as kFailed with what went wrong.
template <typename Result, typename Job>
void Start(HWND dialog, DialogState& state, Work work, UINT done, Job job) {
  state.work = work;
  if (const HWND focus = GetFocus(); focus != nullptr && IsChild(dialog, focus)) state.focus = focus;
  SetText(dialog, IDC_STATUS, WorkingText(work));
  UpdateControls(dialog, state);
  state.worker = std::thread([dialog, done, job = std::move(job)] {
    try {
      PostMessageW(dialog, done, 0, reinterpret_cast<LPARAM>(new Result(job())));
    } catch (const std::exception& failure) {
      PostMessageW(dialog, kFailed, 0, reinterpret_cast<LPARAM>(new std::string(failure.what())));
    }
  });
}

// What a call that waits says, from the thread that waits for it.
WaitingNotice NoticeTo(HWND dialog, Work work) {
  return [dialog, work](std::chrono::milliseconds patience) {
    PostMessageW(dialog, kWaiting, static_cast<WPARAM>(work), static_cast<LPARAM>(patience.count()));
  };
}

void StartReading(HWND dialog, DialogState& state) {
  const TalLibrary& library = *state.library;
  const WaitingNotice waiting = NoticeTo(dialog, Work::Reading);
  Start<Reading>(dialog, state, Work::Reading, kRead, [&library, waiting] {
    const NoticeAfter notice(kWaitNoticeAfter, [&waiting] { waiting(LockPatience()); });
    return library.Get();
  });
}

void StartApply(HWND dialog, DialogState& state, Proposal proposal) {
  const TalLibrary& library = *state.library;
  const StationFacts& facts = state.facts;
  Start<ApplyOutcome>(dialog, state, Work::Applying, kApplied,
                      [&library, &facts, proposal = std::move(proposal), waiting = NoticeTo(dialog, Work::Applying)] {
                        LibraryStation station(library);
                        return Apply(proposal, facts, station, waiting);
                      });
}

// The thread is done: the controls back as they were and the focus where it was, and the dialog
// closed when Close waited for it; whether it did.
bool Finish(HWND dialog, DialogState& state) {
  state.worker.join();
  state.work.reset();
  SetText(dialog, IDC_STATUS, "");
  UpdateControls(dialog, state);
  if (state.focus != nullptr && IsWindowEnabled(state.focus)) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(state.focus), TRUE);
  }
  if (!state.closing) return false;
  EndDialog(dialog, 0);
  return true;
}

void ApplyChange(HWND dialog, DialogState& state) {
  std::optional<Proposal> proposal = Propose(RequestOf(state.view, state.checks), *state.reading, state.facts);
  if (!proposal) return;
  if (proposal->refusal) {
    ShowReport(dialog, *proposal->refusal, false);
  } else if (ShowReport(dialog, proposal->confirmation, true) == IDOK) {
    StartApply(dialog, state, std::move(*proposal));
  }
}

void Close(HWND dialog, DialogState& state) {
  if (!state.work) {
    EndDialog(dialog, 0);
    return;
  }
  // The library's call cannot be called off: the dialog ends once it has.
  state.closing = true;
  SetText(dialog, IDC_STATUS, "Closing once the library's call in progress ends.");
}

void Command(HWND dialog, DialogState& state, int id, int code) {
  if (id >= IDC_BOX_FIRST && id < BoxId(tal::kOptionCount) && code == BN_CLICKED) {
    if (state.work || !state.reading) return;
    const std::size_t i = static_cast<std::size_t>(id - IDC_BOX_FIRST);
    state.checks[i] = NextCheck(state.view.boxes[i].check, state.checks[i]);
    CheckDlgButton(dialog, id, static_cast<UINT>(state.checks[i]));
    UpdateControls(dialog, state);
    return;
  }
  switch (id) {
    case IDC_REFRESH:
      if (!state.work) StartReading(dialog, state);
      break;
    case IDC_APPLY:
      if (!state.work && state.reading) ApplyChange(dialog, state);
      break;
    case IDCANCEL:
      Close(dialog, state);
      break;
    default:
      break;
  }
}

// What the thread of the library's calls posted back.
void Posted(HWND dialog, DialogState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRead: {
      const std::unique_ptr<Reading> reading(reinterpret_cast<Reading*>(lParam));
      Show(dialog, state, std::move(*reading));
      Finish(dialog, state);
      break;
    }
    case kApplied: {
      const std::unique_ptr<ApplyOutcome> outcome(reinterpret_cast<ApplyOutcome*>(lParam));
      if (outcome->reading) Show(dialog, state, std::move(*outcome->reading));
      if (Finish(dialog, state)) return;
      if (outcome->report) ShowReport(dialog, *outcome->report, false);
      break;
    }
    case kWaiting:
      if (state.work == static_cast<Work>(wParam) && !state.closing) {
        SetText(dialog, IDC_STATUS, WaitingText(static_cast<Work>(wParam), std::chrono::milliseconds(lParam)));
      }
      break;
    case kFailed: {
      const std::unique_ptr<std::string> what(reinterpret_cast<std::string*>(lParam));
      if (Finish(dialog, state)) return;
      ShowError(dialog, "internal error: " + *what);
      break;
    }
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
        MakeRows(dialog);
        {
          const std::array<std::string, tal::kOptionCount> labels = BoxLabels();
          for (std::size_t i = 0; i < labels.size(); ++i) {
            SetDlgItemTextW(dialog, BoxId(i), FittedLabel(GetDlgItem(dialog, BoxId(i)), labels[i]).c_str());
          }
        }
        StartReading(dialog, *state);
        return FALSE;  // the focus goes to the first box once the reading is in
      case WM_COMMAND:
        if (state != nullptr) Command(dialog, *state, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case WM_DPICHANGED:
        // The dialog manager scales the dialog; the lists' widths in pixels follow after it.
        PostMessageW(dialog, kRefit, 0, 0);
        return FALSE;
      case kRefit:
        if (state != nullptr) FillList(dialog, IDC_LINES, state->view.lines, false);
        return TRUE;
      case kRead:
      case kApplied:
      case kWaiting:
      case kFailed:
        if (state != nullptr) Posted(dialog, *state, message, wParam, lParam);
        return TRUE;
      case WM_CLOSE:
        if (state != nullptr) Close(dialog, *state);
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
    return Code(ExitStatus::Usage);
  }
  state.facts = FactsOf(*state.library);
  const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STATION), nullptr,
                                        StationProc, reinterpret_cast<LPARAM>(&state));
  // The dialog ends only once the thread of the library's calls has; one left by a dialog that
  // could not be shown is waited for here.
  if (state.worker.joinable()) state.worker.join();
  if (ended == -1) {
    ShowError(nullptr, "cannot show the dialog: " + WindowsErrorText(GetLastError()));
    return Code(ExitStatus::Error);
  }
  return Code(ExitStatus::Ok);
}

}  // namespace
}  // namespace talopts::gui

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return talopts::gui::Run();
  } catch (const std::exception& failure) {
    talopts::gui::ShowError(nullptr, std::string("internal error: ") + failure.what());
    return talopts::Code(talopts::ExitStatus::Error);
  }
}
