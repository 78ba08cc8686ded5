// talopts-gui: the station dialog. It shows what dialog_logic makes of a reading of tal64.dll and
// hands Apply to it; this file only makes a row of controls for each option of the table, puts
// texts and states into the controls of talopts-gui.rc, lays them out as tall as their texts need
// at the dialog's size, takes the person's clicks and keys from them, runs the library's calls on
// a thread of their own, so that the window answers while they wait for another change, and
// starts the dialog again as an administrator where this account may not make a change.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "accessible_description.h"
#include "dialog_logic.h"
#include "dialog_resources.h"
#include "item_list.h"
#include "notice_after.h"
#include "tal_library.h"
#include "win32_text.h"

namespace talopts::gui {
namespace {

static_assert(static_cast<UINT>(Check::Unchecked) == BST_UNCHECKED && static_cast<UINT>(Check::Checked) == BST_CHECKED &&
              static_cast<UINT>(Check::Indeterminate) == BST_INDETERMINATE);
static_assert(IDC_BOX_FIRST + tal::kOptionCount <= IDC_REASON_FIRST, "the boxes' identifiers run into the reasons'");

// What the thread of the library's calls hands back to the window: a reading, the outcome of
// Apply, a notice that a call waits, or what went wrong; and the layout made again for a new size.
constexpr UINT kRefit = WM_APP;
constexpr UINT kRead = WM_APP + 1;
constexpr UINT kApplied = WM_APP + 2;
constexpr UINT kWaiting = WM_APP + 3;
constexpr UINT kFailed = WM_APP + 4;

int BoxId(std::size_t i) { return IDC_BOX_FIRST + static_cast<int>(i); }
int ReasonId(std::size_t i) { return IDC_REASON_FIRST + static_cast<int>(i); }

void SetText(HWND dialog, int id, const std::string& text) { SetDlgItemTextW(dialog, id, Wide(text).c_str()); }

std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A size in pixels, across and down.
struct Pixels {
  int cx;
  int cy;
};

// Dialog units, in the dialog's pixels at its size now.
Pixels Units(HWND dialog, int x, int y) {
  RECT rect{0, 0, x, y};
  MapDialogRect(dialog, &rect);
  return {static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
}

// What a control's frame adds to its client area, across and down, its scroll bars left out.
Pixels FrameOf(HWND control) {
  RECT frame{0, 0, 0, 0};
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & ~(WS_VSCROLL | WS_HSCROLL);
  AdjustWindowRectExForDpi(&frame, style, FALSE, static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE)),
                           GetDpiForWindow(control));
  return {static_cast<int>(frame.right - frame.left), static_cast<int>(frame.bottom - frame.top)};
}

void Place(HWND control, int x, int y, int width, int height) {
  SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The client rectangle a window is to have, made its window rectangle where it stands, centred
// on the work area (or the owner) the first time.
void SizeClient(HWND window, int width, int height, bool centre) {
  RECT frame{};
  RECT client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  const int outerWidth = width + (frame.right - frame.left) - client.right;
  const int outerHeight = height + (frame.bottom - frame.top) - client.bottom;
  int x = frame.left;
  int y = frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  if (centre) {
    RECT over = work;
    if (const HWND owner = GetWindow(window, GW_OWNER); owner != nullptr) GetWindowRect(owner, &over);
    x = over.left + (over.right - over.left - outerWidth) / 2;
    y = over.top + (over.bottom - over.top - outerHeight) / 2;
  }
  // Wholly on the work area where it fits there.
  x = std::max<int>(work.left, std::min<int>(x, work.right - outerWidth));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - outerHeight));
  SetWindowPos(window, nullptr, x, y, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The height of a static control's text at a width, as the control wraps it, and a row of
// pixels below it: the lowest row of a line holds the descenders of its letters, which would
// otherwise touch the control's edge, where nothing tells them from a line cut short.
int TextHeight(HWND control, int width) {
  const bool prefix = (GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX) == 0;
  const int height = TextMeasure(control).Height(TextOf(control), width, DT_EXPANDTABS | (prefix ? 0 : DT_NOPREFIX));
  return height > 0 ? height + 1 : 0;
}

// A label on one line: as wide as its text and a column more, and as tall as a line and a row.
Pixels LabelSize(HWND label) {
  const SIZE line = TextMeasure(label).Line(TextOf(label), 0);
  return {static_cast<int>(line.cx) + 1, static_cast<int>(line.cy) + 1};
}

// The room of a check box's square, and the gap after it, before its text.
int CheckRoom(HWND box) {
  return GetSystemMetricsForDpi(SM_CXMENUCHECK, GetDpiForWindow(box)) + Units(GetParent(box), TALGUI_CHECK_GAP, 0).cx;
}

// Beyond a check box's text, the room of the focus rectangle drawn around it, so that it never
// runs over the text's last letter or its descenders.
Pixels FocusRoom(HWND box) {
  const UINT dpi = GetDpiForWindow(box);
  return {2 * GetSystemMetricsForDpi(SM_CXFOCUSBORDER, dpi) + 1, 2 * GetSystemMetricsForDpi(SM_CYFOCUSBORDER, dpi) + 1};
}

// A box's label on one line where it fits beside the square; otherwise, where the meaning alone
// fits, the option's name in its parentheses on a line of its own, so that the box never breaks
// a name at its hyphen.
std::wstring FittedLabel(HWND box, int width, const std::string& label) {
  std::wstring text = Wide(label);
  const std::size_t name = text.rfind(L" (");
  if (name == std::wstring::npos) return text;
  const int room = width - CheckRoom(box) - FocusRoom(box).cx;
  const TextMeasure measure(box);
  if (measure.Line(text, 0).cx <= room || measure.Line(text.substr(0, name), 0).cx > room) return text;
  text[name] = L'\n';
  return text;
}

// A box as tall as its label needs beside its square, the label's mnemonic hidden as drawn.
int BoxHeight(HWND box, int width) {
  const int square = GetSystemMetricsForDpi(SM_CYMENUCHECK, GetDpiForWindow(box));
  const Pixels focus = FocusRoom(box);
  return std::max(square, TextMeasure(box).Height(TextOf(box), width - CheckRoom(box) - focus.cx, 0) + focus.cy);
}

int ButtonWidth(HWND dialog, HWND button, bool shield) {
  int text = TextMeasure(button).Line(TextOf(button), 0).cx + 2 * Units(dialog, TALGUI_BUTTON_PADDING, 0).cx;
  if (shield) text += GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(button)) + Units(dialog, TALGUI_GAP, 0).cx;
  return std::max<int>(Units(dialog, TALGUI_BUTTON_WIDTH, 0).cx, text);
}

HWND MakeControl(HWND dialog, const wchar_t* type, DWORD style, int id, HWND after) {
  const HWND control = CreateWindowExW(0, type, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) throw std::runtime_error("cannot make a control of the dialog: " + WindowsErrorText(GetLastError()));
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  // The tab order is the order of the children: the rows go where the group of options stands.
  SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

// A row for each option of the table, after the options' group in the tab order: its box, whose
// accessible description is the reason beside it, and the reason.
void MakeRows(HWND dialog) {
  HWND after = GetDlgItem(dialog, IDC_OPTIONS_GROUP);
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    after = MakeControl(dialog, L"Button", BS_3STATE | BS_MULTILINE | BS_TOP | WS_TABSTOP, BoxId(i), after);
    ServeAccessibleDescription(after);
    after = MakeControl(dialog, L"Static", SS_LEFT | SS_NOPREFIX | WS_GROUP, ReasonId(i), after);
  }
}

void ShowError(HWND owner, const std::string& message) {
  MessageBoxW(owner, Wide(Sentence(message)).c_str(), Wide(kTitle).c_str(), MB_OK | MB_ICONERROR);
}

// ---- a report: a confirmation, a refusal, a result ---------------------------------------

struct ReportArgs {
  const Report* report;
  bool confirmation;
  ItemList items{};
};

// The report as wide as its table needs (at least its template's width, at most the work area's),
// the headline and each item wrapped within it, the list as tall as its items up to what the
// work area holds, and the answer's buttons at the bottom right.
void LayoutReport(HWND dialog, ReportArgs& args, bool centre) {
  const Pixels margin = Units(dialog, TALGUI_MARGIN, TALGUI_MARGIN);
  const Pixels gap = Units(dialog, TALGUI_GAP, TALGUI_GAP);
  const HWND headline = GetDlgItem(dialog, IDC_REPORT_HEADLINE);
  const HWND label = GetDlgItem(dialog, IDC_REPORT_LABEL);
  const HWND list = GetDlgItem(dialog, IDC_REPORT_ITEMS);
  const HWND ok = GetDlgItem(dialog, IDOK);
  const HWND cancel = GetDlgItem(dialog, IDCANCEL);

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  RECT frame{};
  RECT client{};
  GetWindowRect(dialog, &frame);
  GetClientRect(dialog, &client);
  const SIZE chrome{(frame.right - frame.left) - client.right, (frame.bottom - frame.top) - client.bottom};
  const Pixels listBorders = FrameOf(list);

  const int widest = (work.right - work.left) - chrome.cx - 2 * margin.cx;
  const int width = std::min(widest, std::max<int>(Units(dialog, TALGUI_REPORT_WIDTH, 0).cx,
                                                   args.items.NaturalWidth(list) + listBorders.cx));
  int y = margin.cy;
  const int headlineHeight = TextHeight(headline, width);
  Place(headline, margin.cx, y, width, headlineHeight);
  y += headlineHeight + gap.cy;
  const Pixels labelSize = LabelSize(label);
  Place(label, margin.cx, y, labelSize.cx, labelSize.cy);
  y += labelSize.cy + gap.cy / 2;

  const int buttonHeight = Units(dialog, 0, TALGUI_BUTTON_HEIGHT).cy;
  const int okWidth = ButtonWidth(dialog, ok, false);
  const int cancelWidth = ButtonWidth(dialog, cancel, false);
  // The list first as wide as it is to be and as tall as the work area lets it, so that its
  // items are measured at that width, and a scroll bar comes only where they do not fit there
  // (Wine keeps one that a list too short for its items once had).
  const int room = (work.bottom - work.top) - chrome.cy - y - gap.cy - buttonHeight - margin.cy;
  Place(list, margin.cx, y, width, room);
  args.items.Refit(list);
  const int listHeight = std::min(room, std::max<int>(Units(dialog, 0, TALGUI_REPORT_LIST).cy,
                                                      args.items.ItemsHeight(list) + listBorders.cy));
  Place(list, margin.cx, y, width, listHeight);
  y += listHeight + gap.cy;

  const int right = margin.cx + width;
  if (args.confirmation) {
    Place(cancel, right - cancelWidth, y, cancelWidth, buttonHeight);
    Place(ok, right - cancelWidth - gap.cx - okWidth, y, okWidth, buttonHeight);
  } else {
    // Only an answer to give: OK where Cancel stands, and Esc still closes.
    Place(ok, right - okWidth, y, okWidth, buttonHeight);
  }
  SizeClient(dialog, width + 2 * margin.cx, y + buttonHeight + margin.cy, centre);
}

void InitReport(HWND dialog, ReportArgs& args) {
  SetWindowTextW(dialog, Wide(args.report->title).c_str());
  SetText(dialog, IDC_REPORT_HEADLINE, args.report->headline);
  args.items.Fill(GetDlgItem(dialog, IDC_REPORT_ITEMS), args.report->items, args.report->greyed);
  if (args.confirmation) {
    SetDlgItemTextW(dialog, IDOK, L"" TALGUI_APPLY);
  } else {
    ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
  }
  LayoutReport(dialog, args, true);
  // The focus on the answer Enter gives, as in Windows' own message boxes.
  SetFocus(GetDlgItem(dialog, IDOK));
}

INT_PTR CALLBACK ReportProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* args = reinterpret_cast<ReportArgs*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // No exception may cross the window procedure: a report that cannot be shown is ended.
  try {
    switch (message) {
      case WM_INITDIALOG:
        args = reinterpret_cast<ReportArgs*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitReport(dialog, *args);
        return FALSE;  // the focus set there
      case WM_MEASUREITEM:
        ItemList::Measure(GetDlgItem(dialog, IDC_REPORT_ITEMS), *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_DRAWITEM:
        if (args != nullptr) args->items.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_DPICHANGED:
        PostMessageW(dialog, kRefit, 0, 0);
        return FALSE;
      case kRefit:
        if (args != nullptr) LayoutReport(dialog, *args, false);
        return TRUE;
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
  } catch (const std::exception& failure) {
    ShowError(dialog, std::string("Internal error: ") + failure.what());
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
  Rights rights = Rights::Unknown;
  std::optional<Reading> reading;  // none until the first reading is in
  StationView view;
  Checks checks{};
  ApplyState apply;
  ItemList lines;
  // The boxes of a dialog started again as an administrator, until the first reading is in.
  std::optional<std::uint32_t> boxes;
  // The thread of the library's calls, and what it does, while it runs; the control that had the
  // focus before it began; whether Close waits for it.
  std::thread worker;
  std::optional<Work> work;
  HWND focus = nullptr;
  bool closing = false;
  bool placed = false;  // laid out once, and centred then
};

// Every control where it belongs at the dialog's size, each as tall as its text: the options'
// rows (a box, and the reason beside it), the station's facts beside their labels, the lines,
// and the buttons at the bottom right with what the dialog is doing and why Apply is not offered
// beside them. The dialog keeps its width and grows or shrinks to its contents.
void LayoutStation(HWND dialog, DialogState& state) {
  const Pixels margin = Units(dialog, TALGUI_MARGIN, TALGUI_MARGIN);
  const Pixels gap = Units(dialog, TALGUI_GAP, TALGUI_GAP);
  const Pixels inset = Units(dialog, TALGUI_GROUP_INSET, TALGUI_GROUP_INSET);
  const int width = Units(dialog, TALGUI_WIDTH, 0).cx;
  const int left = margin.cx;
  const int right = width - margin.cx;
  const int lineHeight = static_cast<int>(TextMeasure(dialog).Line(L"").cy) + 1;
  const auto item = [dialog](int id) { return GetDlgItem(dialog, id); };

  // The options.
  int y = margin.cy;
  const int groupTop = y;
  y += lineHeight + gap.cy;
  const int boxX = left + inset.cx;
  const int boxWidth = Units(dialog, TALGUI_BOX_WIDTH, 0).cx;
  const int reasonX = boxX + boxWidth + gap.cx;
  const int reasonWidth = right - inset.cx - reasonX;
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    const HWND box = item(BoxId(i));
    const HWND reason = item(ReasonId(i));
    SetWindowTextW(box, FittedLabel(box, boxWidth, state.view.boxes[i].label).c_str());
    const int boxHeight = BoxHeight(box, boxWidth);
    const int reasonHeight = TextHeight(reason, reasonWidth);
    Place(box, boxX, y, boxWidth, boxHeight);
    Place(reason, reasonX, y, reasonWidth, reasonHeight);
    y += std::max(boxHeight, reasonHeight) + gap.cy;
  }
  Place(item(IDC_OPTIONS_GROUP), left, groupTop, right - left, y - groupTop + inset.cy - gap.cy);
  y += inset.cy - gap.cy + margin.cy;

  // The station: each value beside its label, and the warning under them.
  const int stationTop = y;
  y += lineHeight + gap.cy;
  constexpr int kFacts[][2] = {{IDC_READING_LABEL, IDC_READING},
                               {IDC_STATION_LABEL, IDC_STATION},
                               {IDC_DESKTOP_LABEL, IDC_DESKTOP},
                               {IDC_RIGHTS_LABEL, IDC_RIGHTS}};
  int labelWidth = 0;
  for (const auto& [label, value] : kFacts) labelWidth = std::max(labelWidth, LabelSize(item(label)).cx);
  const int valueX = left + inset.cx + labelWidth + gap.cx;
  const int valueWidth = right - inset.cx - valueX;
  for (const auto& [label, value] : kFacts) {
    const int height = std::max(lineHeight, TextHeight(item(value), valueWidth));
    Place(item(label), left + inset.cx, y, labelWidth, lineHeight);
    Place(item(value), valueX, y, valueWidth, height);
    y += height + gap.cy / 2;
  }
  const HWND warning = item(IDC_WARNING);
  const int warningHeight = TextHeight(warning, right - left - 2 * inset.cx);
  Place(warning, left + inset.cx, y, right - left - 2 * inset.cx, warningHeight);
  if (warningHeight > 0) y += warningHeight + gap.cy / 2;
  Place(item(IDC_STATION_GROUP), left, stationTop, right - left, y - stationTop + inset.cy - gap.cy / 2);
  y += inset.cy - gap.cy / 2 + margin.cy;

  // The lines.
  const HWND linesLabel = item(IDC_LINES_LABEL);
  Place(linesLabel, left, y, LabelSize(linesLabel).cx, LabelSize(linesLabel).cy);
  y += LabelSize(linesLabel).cy + gap.cy / 2;
  // As tall as its lines, between its least and most: measured first at its most, so that no
  // scroll bar comes that they do not need (Wine keeps one that a list too short once had).
  const HWND lines = item(IDC_LINES);
  const int most = Units(dialog, 0, TALGUI_LINES_MOST).cy;
  Place(lines, left, y, right - left, most);
  state.lines.Refit(lines);
  const int linesHeight =
      std::clamp(state.lines.ItemsHeight(lines) + FrameOf(lines).cy, Units(dialog, 0, TALGUI_LINES_LEAST).cy, most);
  Place(lines, left, y, right - left, linesHeight);
  y += linesHeight + gap.cy;

  // The buttons, and beside them what the dialog is doing and why Apply is not offered.
  const int buttonHeight = Units(dialog, 0, TALGUI_BUTTON_HEIGHT).cy;
  int x = right;
  for (const int id : {IDCANCEL, IDC_APPLY, IDC_REFRESH}) {
    const int buttonWidth = ButtonWidth(dialog, item(id), id == IDC_APPLY && state.rights == Rights::NeedsElevation);
    x -= buttonWidth;
    Place(item(id), x, y, buttonWidth, buttonHeight);
    x -= gap.cx;
  }
  const int sayWidth = x - left;
  const HWND status = item(IDC_STATUS);
  const HWND reason = item(IDC_APPLY_REASON);
  const int statusHeight = TextHeight(status, sayWidth);
  const int reasonHeight = TextHeight(reason, sayWidth);
  Place(status, left, y, sayWidth, statusHeight);
  const int reasonY = y + statusHeight + (statusHeight > 0 && reasonHeight > 0 ? gap.cy / 2 : 0);
  Place(reason, left, reasonY, sayWidth, reasonHeight);
  y = std::max(y + buttonHeight, reasonY + reasonHeight);

  SizeClient(dialog, width, y + margin.cy, !state.placed);
  state.placed = true;
}

// The default button drawn as the one Enter presses: Apply where it is offered, else Close; the
// button with the focus while one has it, as the dialog manager makes it.
void KeepDefaultInStep(HWND dialog, bool applyOffered) {
  const int defaultId = applyOffered ? IDC_APPLY : IDCANCEL;
  SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(defaultId), 0);
  const HWND focus = GetFocus();
  constexpr int kButtons[] = {IDC_REFRESH, IDC_APPLY, IDCANCEL};
  const bool onButton =
      std::any_of(std::begin(kButtons), std::end(kButtons), [&](int id) { return GetDlgItem(dialog, id) == focus; });
  for (const int id : kButtons) {
    const HWND button = GetDlgItem(dialog, id);
    const bool drawnDefault = onButton ? button == focus : id == defaultId;
    SendMessageW(button, BM_SETSTYLE, drawnDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

// The controls as the state allows them: while the library's calls run, nothing but Close; Apply
// only where it would change something, with why not beside it otherwise.
void UpdateControls(HWND dialog, DialogState& state) {
  const bool idle = !state.work && state.reading;
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    EnableWindow(GetDlgItem(dialog, BoxId(i)), idle && state.view.boxes[i].enabled);
  }
  EnableWindow(GetDlgItem(dialog, IDC_REFRESH), !state.work);
  state.apply = idle ? ApplyStateOf(state.view, state.checks, *state.reading, state.facts, state.rights) : ApplyState{};
  EnableWindow(GetDlgItem(dialog, IDC_APPLY), state.apply.request.has_value());
  const std::wstring reason = Wide(state.apply.reason);
  if (TextOf(GetDlgItem(dialog, IDC_APPLY_REASON)) != reason) {
    SetDlgItemTextW(dialog, IDC_APPLY_REASON, reason.c_str());
    LayoutStation(dialog, state);
  }
  // A disabled control keeps no focus: it moves to the first control that can take it.
  const HWND focus = GetFocus();
  if (focus != nullptr && !IsWindowEnabled(focus)) SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
  KeepDefaultInStep(dialog, state.apply.request.has_value());
}

void SetStatus(HWND dialog, DialogState& state, const std::string& text) {
  SetText(dialog, IDC_STATUS, text);
  LayoutStation(dialog, state);
}

void Show(HWND dialog, DialogState& state, Reading reading) {
  const bool first = !state.reading;
  state.view = ViewOf(reading, state.facts);
  state.reading = std::move(reading);
  state.checks = ChecksOf(state.view);
  if (state.boxes) state.checks = ChecksFor(state.view, *std::exchange(state.boxes, std::nullopt));
  for (std::size_t i = 0; i < state.view.boxes.size(); ++i) {
    const BoxView& box = state.view.boxes[i];
    CheckDlgButton(dialog, BoxId(i), static_cast<UINT>(state.checks[i]));
    SetText(dialog, ReasonId(i), box.reason);
    SetAccessibleDescription(GetDlgItem(dialog, BoxId(i)), Wide(box.reason));
  }
  SetText(dialog, IDC_READING, state.view.reading);
  SetText(dialog, IDC_STATION, state.view.station);
  SetText(dialog, IDC_DESKTOP, state.view.desktop);
  SetText(dialog, IDC_WARNING, state.view.warning);
  state.lines.Fill(GetDlgItem(dialog, IDC_LINES), state.view.lines);
  LayoutStation(dialog, state);
  if (first) state.focus = GetDlgItem(dialog, BoxId(0));
}

// The library's calls of job run on a thread of their own, and what they come to is posted back
// as the message done with a Result made with new, or as kFailed with what went wrong.
template <typename Result, typename Job>
void Start(HWND dialog, DialogState& state, Work work, UINT done, Job job) {
  state.work = work;
  if (const HWND focus = GetFocus(); focus != nullptr && IsChild(dialog, focus)) state.focus = focus;
  SetStatus(dialog, state, WorkingText(work));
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
  SetStatus(dialog, state, "");
  UpdateControls(dialog, state);
  if (state.focus != nullptr && IsWindowEnabled(state.focus)) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(state.focus), TRUE);
  }
  KeepDefaultInStep(dialog, state.apply.request.has_value());
  if (!state.closing) return false;
  EndDialog(dialog, 0);
  return true;
}

// This program again, as an administrator once Windows has asked, with the boxes as they are;
// this one ends once that one has started. Whether it did.
bool StartElevated(HWND dialog, DialogState& state, const Request& request) {
  const std::wstring program = ProgramFolder() + ProgramFileName();
  const std::wstring arguments = Wide(ElevatedArguments(request));
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_NOASYNC;
  start.hwnd = dialog;
  start.lpVerb = L"runas";
  start.lpFile = program.c_str();
  start.lpParameters = arguments.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&start)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_CANCELLED) {
    SetStatus(dialog, state, "The dialog was not started as an administrator, so nothing was changed.");
  } else {
    ShowError(dialog, "The dialog could not be started as an administrator: " + WindowsErrorText(error));
  }
  return false;
}

void ApplyChange(HWND dialog, DialogState& state) {
  if (!state.apply.request) return;
  if (state.apply.elevates) {
    if (StartElevated(dialog, state, *state.apply.request)) EndDialog(dialog, 0);
    return;
  }
  std::optional<Proposal> proposal = Propose(*state.apply.request, *state.reading, state.facts);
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
  SetStatus(dialog, state, "Closing once the library's call in progress ends.");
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
  // The focus coming to a button or leaving one moves the default button's look.
  if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
    KeepDefaultInStep(dialog, state.apply.request.has_value());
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
      // The boxes of a dialog started again as an administrator: Apply goes on where it was.
      const bool applyAgain = state.boxes.has_value();
      Show(dialog, state, std::move(*reading));
      if (Finish(dialog, state)) return;
      if (applyAgain && state.apply.request) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED), 0);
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
        SetStatus(dialog, state, WaitingText(static_cast<Work>(wParam), std::chrono::milliseconds(lParam)));
      }
      break;
    case kFailed: {
      const std::unique_ptr<std::string> what(reinterpret_cast<std::string*>(lParam));
      if (Finish(dialog, state)) return;
      ShowError(dialog, "Internal error: " + *what);
      break;
    }
  }
}

void InitStation(HWND dialog, DialogState& state) {
  SetWindowTextW(dialog, Wide(kTitle).c_str());
  MakeRows(dialog);
  const std::array<std::string, tal::kOptionCount> labels = BoxLabels();
  for (std::size_t i = 0; i < labels.size(); ++i) state.view.boxes[i].label = labels[i];
  SetText(dialog, IDC_RIGHTS, RightsText(state.rights));
  if (state.rights == Rights::NeedsElevation) SendMessageW(GetDlgItem(dialog, IDC_APPLY), BCM_SETSHIELD, 0, TRUE);
  LayoutStation(dialog, state);
  StartReading(dialog, state);
}

// The fonts of every control at the dialog's size now, and the layout made again for them.
void Refit(HWND dialog, DialogState& state) {
  const WPARAM font = SendMessageW(dialog, WM_GETFONT, 0, 0);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, font, FALSE);
  }
  LayoutStation(dialog, state);
  InvalidateRect(dialog, nullptr, TRUE);
}

INT_PTR CALLBACK StationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // No exception may cross the window procedure: it is said, and the dialog stays.
  try {
    switch (message) {
      case WM_INITDIALOG:
        state = reinterpret_cast<DialogState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitStation(dialog, *state);
        return FALSE;  // the focus goes to the first box once the reading is in
      case WM_MEASUREITEM:
        ItemList::Measure(GetDlgItem(dialog, IDC_LINES), *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_DRAWITEM:
        if (state != nullptr) state->lines.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_COMMAND:
        if (state != nullptr) Command(dialog, *state, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case WM_DPICHANGED:
        // The dialog manager scales the dialog; the layout follows after it.
        PostMessageW(dialog, kRefit, 0, 0);
        return FALSE;
      case kRefit:
        if (state != nullptr) Refit(dialog, *state);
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
    ShowError(dialog, std::string("Internal error: ") + failure.what());
    return TRUE;
  }
  return FALSE;
}

// Whether the Administrators group is enabled in this process's token: an elevated
// administrator's, or LocalSystem's; nullopt when the token cannot be asked.
std::optional<bool> AdministratorsEnabled() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BOOL member = FALSE;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) || !CheckTokenMembership(nullptr, sid, &member)) {
    return std::nullopt;
  }
  return member != FALSE;
}

int Run() {
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The shell's ShellExecuteEx and the accessible objects want an apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  DialogState state;
  const Arguments arguments = ParseArguments(CommandLineArguments());
  if (!arguments.error.empty()) {
    ShowError(nullptr, arguments.error);
    return Code(ExitStatus::Usage);
  }
  state.boxes = arguments.boxes;
  std::string error;
  state.library = TalLibrary::Load(error);
  if (!state.library) {
    ShowError(nullptr, error);
    return Code(ExitStatus::Usage);
  }
  state.facts = FactsOf(*state.library);
  state.rights = RightsOf(AdministratorsEnabled());
  const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STATION), nullptr,
                                        StationProc, reinterpret_cast<LPARAM>(&state));
  // The dialog ends only once the thread of the library's calls has; one left by a dialog that
  // could not be shown is waited for here.
  if (state.worker.joinable()) state.worker.join();
  if (SUCCEEDED(com)) CoUninitialize();
  if (ended == -1) {
    ShowError(nullptr, "The dialog cannot be shown: " + WindowsErrorText(GetLastError()));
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
    talopts::gui::ShowError(nullptr, std::string("Internal error: ") + failure.what());
    return talopts::Code(talopts::ExitStatus::Error);
  }
}
