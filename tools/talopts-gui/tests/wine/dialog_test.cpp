// talopts-gui.exe as a technician uses it, under Wine on an X display of Xvfb: the dialog is
// started on stations provisioned through the real registry and service control manager, its
// controls are found by their identifiers and their states read (checks, greyed or not, the
// texts beside them, the list of the library's lines, the default button, the boxes' accessible
// descriptions); boxes are ticked with BM_CLICK, with the keyboard alone (mnemonics, Tab, Enter,
// Esc) and with a person's mouse and keys through the X server (xdotool), the change applied and
// confirmed in the dialog's own report, and the station read back through the library;
// screenshots are taken with ImageMagick and checked to show the dialog as it is, every word
// whole, at the size of the display (96 dots per inch here, 144 in a run of its own).
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_logic.h"
#include "dialog_resources.h"
#include "provisioned_station.h"
#include "report.h"
#include "screen.h"
#include "station.h"
#include "station_lock.h"
#include "station_shapes.h"
#include "test_cases.h"
#include "whole_words.h"
#include "win32_station.h"
#include "win32_text.h"

namespace {

using ::PrintTo;
using namespace station;
namespace gui = talopts::gui;
using gui::Check;

constexpr Check kOn = Check::Checked;
constexpr Check kOff = Check::Unchecked;
constexpr Check kPartly = Check::Indeterminate;

// Long enough for Wine on a loaded machine; a dialog shows in well under a second.
constexpr DWORD kPatience = 20000;

// This program reads the dialog's places in the pixels of the display, as the dialog (aware of
// each monitor's DPI) lays itself out in them; and runs at the DPI its run is for. It asks for
// the boxes' accessible objects from an apartment of its own, as a screen reader does.
const bool kAwareOfDpi = SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
const bool kInAnApartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds = kPatience) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (!done()) {
    if (GetTickCount64() > end) return done();
    Sleep(20);
  }
  return true;
}

// The index of an option in the table, and so of its box.
std::size_t Index(std::string_view name) {
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    if (name == tal::kStartOptions[i].name) return i;
  }
  throw std::logic_error("no option " + std::string(name));
}
int BoxId(std::size_t i) { return IDC_BOX_FIRST + static_cast<int>(i); }
int ReasonId(std::size_t i) { return IDC_REASON_FIRST + static_cast<int>(i); }

// ---- another process's controls, by their messages ------------------------------------------

std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return "<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  text.resize(copied);
  return talopts::Utf8(text);
}

std::vector<std::string> ListItems(HWND list) {
  std::vector<std::string> items;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    items.push_back(talopts::Utf8(text));
  }
  return items;
}

Check CheckOf(HWND box) { return static_cast<Check>(SendMessageW(box, BM_GETCHECK, 0, 0)); }

// A visible top-level window of the process with this title.
HWND FindTopWindow(DWORD process, const std::string& title) {
  struct Search {
    DWORD process;
    std::wstring title;
    HWND found = nullptr;
  } search{process, talopts::Wide(title)};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s.process || !IsWindowVisible(window)) return TRUE;
        wchar_t text[256] = L"";
        GetWindowTextW(window, text, 256);
        if (s.title != text) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every text of a window's children, for a message box whose controls have no fixed identifiers.
std::string ChildTexts(HWND window) {
  std::string texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        *reinterpret_cast<std::string*>(data) += TextOf(child) + "\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// ---- the keyboard, as a person's, to the window in the foreground -------------------------

void Press(WORD key, bool alt = false) {
  std::vector<INPUT> inputs;
  const auto add = [&](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  if (alt) add(VK_MENU, 0);
  add(key, 0);
  add(key, KEYEVENTF_KEYUP);
  if (alt) add(VK_MENU, KEYEVENTF_KEYUP);
  ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

// ---- one run of the dialog ----------------------------------------------------------------

class GuiRun {
 public:
  explicit GuiRun(const std::filesystem::path& exe = BinFolder() / "talopts-gui.exe", const std::wstring& arguments = L"") {
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Now and then Wine loses a new process before it runs any code of its own; it never ran.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               exe.parent_path().c_str(), &startup, &process_);
      if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) throw std::runtime_error("cannot start " + exe.string() + ": error " + std::to_string(GetLastError()));
  }
  ~GuiRun() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      // Whatever a failed test left open is closed, and the process ends before the next test.
      EnumWindows(
          [](HWND window, LPARAM data) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == static_cast<DWORD>(data)) PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
          },
          static_cast<LPARAM>(process_.dwProcessId));
      if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  GuiRun(const GuiRun&) = delete;
  GuiRun& operator=(const GuiRun&) = delete;

  // The process's visible window of this title, once it is there; null when it never came.
  HWND WaitForWindow(const std::string& title, DWORD milliseconds = kPatience) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindTopWindow(process_.dwProcessId, title)) != nullptr; }, milliseconds);
    return found;
  }
  bool Gone(const std::string& title) const { return FindTopWindow(process_.dwProcessId, title) == nullptr; }

  // The main dialog, found once; and the first time, once it shows its first reading.
  HWND Main() {
    const HWND main = Window();
    if (!read_ && !(read_ = WaitForIdle())) {
      throw std::runtime_error("the dialog showed no reading within " + std::to_string(kPatience) + " ms");
    }
    return main;
  }
  // The main dialog as soon as it shows, whatever it does.
  HWND Window() {
    if (main_ == nullptr) main_ = WaitForWindow(gui::kTitle);
    if (main_ == nullptr) throw std::runtime_error("the dialog did not show within " + std::to_string(kPatience) + " ms");
    return main_;
  }
  // Whether the dialog is done with the library's calls (its status line says nothing) and shows a
  // reading, once it is.
  bool WaitForIdle(DWORD milliseconds = kPatience) {
    const HWND main = Window();
    return WaitUntil(
        [&] { return TextOf(GetDlgItem(main, IDC_STATUS)).empty() && !TextOf(GetDlgItem(main, IDC_READING)).empty(); },
        milliseconds);
  }
  HWND Item(int id) { return GetDlgItem(Main(), id); }

  // The control with the keyboard focus in the dialog's thread.
  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(process_.dwThreadId, &info) ? info.hwndFocus : nullptr;
  }

  // The exit code once the process has ended; 0xDEADBEEF when it did not end in time.
  DWORD WaitForExit(DWORD milliseconds = kPatience) const {
    if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return 0xDEADBEEF;
    DWORD code = 0xDEADBEEF;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // Brings the dialog to the front, so that the keyboard's input goes to it.
  void Foreground() {
    SetForegroundWindow(Main());
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main_; })) << "the dialog never came to the front";
  }

 private:
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
  bool read_ = false;  // the first reading was shown
};

// A report of the dialog's: its headline and items.
// The items of a list drawn greyed: those whose data says so.
std::vector<std::size_t> GreyedItems(HWND list) {
  std::vector<std::size_t> greyed;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) != 0) greyed.push_back(static_cast<std::size_t>(i));
  }
  return greyed;
}

gui::Report ReportShown(HWND report) {
  const HWND items = GetDlgItem(report, IDC_REPORT_ITEMS);
  return {TextOf(report), TextOf(GetDlgItem(report, IDC_REPORT_HEADLINE)), ListItems(items), GreyedItems(items)};
}

void ExpectReport(HWND shown, const gui::Report& expected) {
  ASSERT_NE(shown, nullptr) << "no report titled " << expected.title;
  const gui::Report report = ReportShown(shown);
  EXPECT_EQ(report.title, expected.title);
  EXPECT_EQ(report.headline, expected.headline);
  EXPECT_EQ(report.items, expected.items);
  EXPECT_EQ(report.greyed, expected.greyed);
}

// The button drawn as the default one, as its style says; 0 when none or more than one is.
int DrawnDefault(HWND dialog, std::initializer_list<int> buttons) {
  int drawn = 0;
  for (const int id : buttons) {
    if ((GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) != BS_DEFPUSHBUTTON) continue;
    if (drawn != 0) return 0;
    drawn = id;
  }
  return drawn;
}

// What the dialog's manager presses on Enter while no button has the focus.
int DefaultId(HWND dialog) { return LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)); }

// ---- the fixture ------------------------------------------------------------------------

class DialogTest : public ProvisionedStation {
 protected:
  // The dialog shows what the logic makes of the library's reading, control by control: with the
  // boxes as read (or as checks says), Apply offered or not with the reason beside it, and the
  // rights of this account, which under Wine may make every change.
  void ExpectShows(GuiRun& run, const talopts::Reading& reading, const talopts::StationFacts& facts,
                   std::optional<gui::Checks> checks = std::nullopt) {
    gui::StationView view = gui::ViewOf(reading, facts);
    if (checks) {
      for (std::size_t i = 0; i < view.boxes.size(); ++i) view.boxes[i].check = (*checks)[i];
    }
    ExpectShows(run, view);
    const gui::ApplyState apply =
        gui::ApplyStateOf(view, checks.value_or(gui::ChecksOf(view)), reading, facts, gui::Rights::MayChange);
    EXPECT_EQ(IsWindowEnabled(run.Item(IDC_APPLY)) != FALSE, apply.request.has_value());
    EXPECT_EQ(TextOf(run.Item(IDC_APPLY_REASON)), apply.reason);
    EXPECT_EQ(TextOf(run.Item(IDC_RIGHTS)), gui::RightsText(gui::Rights::MayChange));
  }
  void ExpectShows(GuiRun& run, const gui::StationView& view) {
    EXPECT_EQ(TextOf(run.Main()), gui::kTitle);
    for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
      SCOPED_TRACE(tal::kStartOptions[i].name);
      const gui::BoxView& box = view.boxes[i];
      // The dialog may put the option's name on a line of its own.
      std::string shown = TextOf(run.Item(BoxId(i)));
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      EXPECT_EQ(shown, box.label);
      EXPECT_EQ(CheckOf(run.Item(BoxId(i))), box.check);
      EXPECT_EQ(IsWindowEnabled(run.Item(BoxId(i))) != FALSE, box.enabled);
      EXPECT_EQ(TextOf(run.Item(ReasonId(i))), box.reason);
    }
    EXPECT_EQ(TextOf(run.Item(IDC_READING)), view.reading);
    EXPECT_EQ(TextOf(run.Item(IDC_STATION)), view.station);
    EXPECT_EQ(TextOf(run.Item(IDC_DESKTOP)), view.desktop);
    EXPECT_EQ(TextOf(run.Item(IDC_WARNING)), view.warning);
    EXPECT_EQ(ListItems(run.Item(IDC_LINES)), view.lines);
  }
};

// ---- what the boxes show ----------------------------------------------------------------

struct BoxSays {
  Check check;
  bool enabled;
  const char* reason;  // what the text beside it starts with; "" for no text
};

struct ShowCase {
  const char* name;
  Shape shape;
  ByOption<BoxSays> boxes;
};

constexpr const char* kCorrected = "the word read has it off, as the rules correct it";
constexpr const char* kNotRead = "Not read: a secured station: Group Policy governs the desktop";

constexpr BoxSays kOffBox{kOff, true, ""};
constexpr BoxSays kOnBox{kOn, true, ""};

const ShowCase kShows[] = {
    // Every option on as the station holds them; the rules correct the word read, and the boxes
    // show what the station holds, saying so beside the two the word has off.
    {"allOn",
     Shape{}.Logon("0").With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     {kOffBox,
      {{"services", kOnBox},
       {"mesh", kOnBox},
       {"manual-logon", kOnBox},
       {"restricted-desktop", {kOn, true, kCorrected}},
       {"restricted-shutdown", {kOn, true, kCorrected}}}}},
    {"allOff", Shape{}.Services(kServicesOff).Mesh(kMeshOff), {kOffBox}},
    {"servicesPartlyOn",
     Shape{}.Services(kServicesPartly),
     {kOffBox, {{"services", {kPartly, true, "Partly on: some of its services start, others do not."}}, {"mesh", kOnBox}}}},
    {"serviceDeleted",
     Shape{}.Services(Without(kServicesOn, "OrvaneLauncher")),
     {kOffBox,
      {{"services", {kPartly, false, "Unreadable: the Orvane Launcher is not installed, or this account may not read it."}},
       {"mesh", kOnBox}}}},
    {"secured",
     Shape{}.Secure(1).User("operator"),
     {kOffBox,
      {{"services", kOnBox},
       {"mesh", kOnBox},
       {"restricted-desktop", {kOff, false, kNotRead}},
       {"restricted-shutdown", {kOff, false, kNotRead}}}}},
};

class ShowTest : public DialogTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowTest, BoxesAsTheReadingSays) {
  const ShowCase& c = GetParam();
  EXPECT_EQ(c.boxes.UnknownNames(), std::vector<std::string>{});
  Provision(c.shape);
  GuiRun run;
  const HWND main = run.Main();
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    const BoxSays& says = c.boxes[tal::kStartOptions[i]];
    SCOPED_TRACE(tal::kStartOptions[i].name);
    EXPECT_EQ(gui::CheckName(CheckOf(run.Item(BoxId(i)))), std::string(gui::CheckName(says.check)));
    EXPECT_EQ(IsWindowEnabled(run.Item(BoxId(i))) != FALSE, says.enabled);
    const std::string reason = TextOf(run.Item(ReasonId(i)));
    if (*says.reason == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(says.reason), std::string::npos) << reason;
    }
  }
  // Apply is offered as the boxes stand only where the rules make them differ from the station
  // (every option on: the restricted desktop goes with manual logon by no rule).
  ExpectShows(run, LibraryReading(), FactsOf(shape_));

  // Close closes, and the reading wrote nothing.
  SendMessageW(GetDlgItem(main, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(Capture(*station_), Expected(c.shape));
}

INSTANTIATE_TEST_SUITE_P(Stations, ShowTest, ::testing::ValuesIn(kShows), ByName());

// The list holds the library's lines as it wrote them.
TEST_F(DialogTest, ListsTheLibrarysLines) {
  Provision(Shape{}.Services(kServicesPartly).Mesh(kMeshPartly));
  GuiRun run;
  EXPECT_EQ(ListItems(run.Item(IDC_LINES)),
            (std::vector<std::string>{"Incorrect start type for Orvane Launcher!",
                                      "Incorrect start type for MLNK miniport driver!"}));
  EXPECT_EQ(TextOf(run.Item(IDC_READING)), "ADJUSTED  none; services partly on, mesh partly on  (0x00000000)");
}

// Where the library wrote no line, the list says so, as talopts says "Diagnostics  none".
TEST_F(DialogTest, NoLinesIsNone) {
  Provision(Shape{});
  GuiRun run;
  EXPECT_EQ(ListItems(run.Item(IDC_LINES)), std::vector<std::string>{talopts::kNoLines});
  EXPECT_EQ(TextOf(run.Item(IDC_READING)), "OK  services, mesh  (0x00000003)") << "the words first, the word after";
}

// ---- Apply --------------------------------------------------------------------------------

// The boxes of a reading with some clicked once, and what Apply makes of them.
gui::Checks Clicked(const gui::StationView& view, std::initializer_list<std::size_t> boxes) {
  gui::Checks checks = gui::ChecksOf(view);
  for (const std::size_t box : boxes) checks[box] = gui::NextCheck(view.boxes[box].check, checks[box]);
  return checks;
}
gui::ApplyState ApplyOf(const talopts::Reading& reading, const talopts::StationFacts& facts, const gui::Checks& checks) {
  return gui::ApplyStateOf(gui::ViewOf(reading, facts), checks, reading, facts, gui::Rights::MayChange);
}

TEST_F(DialogTest, ClickApplyConfirmReadBack) {
  Provision(Shape{});
  const talopts::Reading before = LibraryReading();
  ASSERT_EQ(before.word(), 0x003u);
  GuiRun run;
  const std::size_t logon = Index("manual-logon");
  const HWND box = run.Item(BoxId(logon));
  const HWND apply = run.Item(IDC_APPLY);
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_EQ(CheckOf(box), kOn);
  EXPECT_TRUE(IsWindowEnabled(apply));
  EXPECT_EQ(TextOf(run.Item(IDC_APPLY_REASON)), "");

  // Apply opens a confirmation, modal: posted, so that this thread can answer it.
  PostMessageW(apply, BM_CLICK, 0, 0);
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  const talopts::StationFacts facts = FactsOf(shape_);
  const gui::ApplyState asked = ApplyOf(before, facts, Clicked(gui::ViewOf(before, facts), {logon}));
  ASSERT_TRUE(asked.request.has_value());
  ExpectReport(confirm, gui::Propose(*asked.request, before, facts)->confirmation);
  const std::vector<std::string> items = ListItems(GetDlgItem(confirm, IDC_REPORT_ITEMS));
  EXPECT_NE(std::find(items.begin(), items.end(), "manual-logon\toff\ton\tAt the next start of Windows."), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "mesh\ton\ton\t"), items.end());
  EXPECT_EQ(Capture(*station_), Expected(Shape{})) << "nothing is written before the change is confirmed";

  PostMessageW(GetDlgItem(confirm, IDOK), BM_CLICK, 0, 0);
  const HWND result = run.WaitForWindow(gui::kResultTitle);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(result, IDC_REPORT_HEADLINE)), "OK: the change was made.");
  const std::vector<std::string> rows = ListItems(GetDlgItem(result, IDC_REPORT_ITEMS));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "manual-logon\toff\ton\tAt the next start of Windows."), rows.end());
  PostMessageW(GetDlgItem(result, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kResultTitle); }));

  // The change took, and nothing else moved.
  const talopts::Reading after = LibraryReading();
  EXPECT_EQ(after.word(), 0x103u);
  EXPECT_EQ(after.result(), TAL_STATUS_OK);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}.Logon("0")));
  // The dialog shows the reading back, with nothing to apply.
  ExpectShows(run, after, facts);
  EXPECT_FALSE(IsWindowEnabled(apply));
}

// Mnemonics, Tab, Enter and Esc, with nothing but the keyboard.
TEST_F(DialogTest, KeyboardOnly) {
  Provision(Shape{});
  GuiRun run;
  run.Foreground();
  const std::size_t desktop = Index("restricted-desktop");
  EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(BoxId(0)); })) << "the first box starts with the focus";

  // Alt and the box's mnemonic: the box takes the focus and is ticked.
  const char letter = gui::MnemonicOf(gui::BoxLabels()[desktop]);
  ASSERT_NE(letter, 0);
  Press(static_cast<WORD>(letter), true);
  EXPECT_TRUE(WaitUntil([&] { return CheckOf(run.Item(BoxId(desktop))) == kOn; })) << "Alt+" << letter;
  EXPECT_EQ(run.Focus(), run.Item(BoxId(desktop)));

  // Tab goes through the rest in order, to Apply: the boxes after it, the lines, the buttons.
  std::vector<int> order;
  for (std::size_t i = desktop + 1; i < tal::kOptionCount; ++i) order.push_back(BoxId(i));
  order.insert(order.end(), {IDC_LINES, IDC_REFRESH, IDC_APPLY});
  for (const int id : order) {
    Press(VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(id); })) << "Tab to control " << id;
  }
  // Enter presses Apply; Enter again answers the confirmation with its default, Apply; and the
  // result's OK.
  Press(VK_RETURN);
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == confirm; }));
  Press(VK_RETURN);
  const HWND result = run.WaitForWindow(gui::kResultTitle);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(result, IDC_REPORT_HEADLINE)), "OK: the change was made.");
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == result; }));
  Press(VK_RETURN);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kResultTitle); }));

  const talopts::Reading after = LibraryReading();
  EXPECT_EQ(after.word(), 0x203u);
  EXPECT_EQ(after.result(), TAL_STATUS_OK);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}.With(Policies::Restricted).With(Menu::Hidden)));
  EXPECT_EQ(CheckOf(run.Item(BoxId(desktop))), kOn);

  // Esc closes the dialog.
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == run.Main(); }));
  Press(VK_ESCAPE);
  EXPECT_EQ(run.WaitForExit(), 0u);
}

// ---- mending, with a person's mouse and keys ----------------------------------------------

// A station that reads otherwise than any word says, mended through the dialog alone, with the
// mouse and keys of the X server: the boxes clicked until they show the station to be, Apply
// clicked, the confirmation answered with Enter and the result with a click on OK; then read back
// through the library as the word the boxes make, OK.
struct MendCase {
  const char* name;
  Shape shape;
  std::vector<std::string> clicks;  // the boxes clicked, by option, in order
  std::uint32_t mended;             // the word read back
  Shape after;
};

const MendCase kMends[] = {
    // Both groups partly on: a service of each at a start type other than its group's.
    {"partlyOn",
     Shape{}.Services(With(kServicesOn, "OrvaneLauncher", kDemandStart)).Mesh(With(kMeshOn, "Mlnk_Miniport", kAutoStart)),
     {"services", "mesh"}, 0x003, Shape{}},
    // A service of the Orvane group disabled by hand, the others on; the restricted desktop asked
    // besides.
    {"serviceDisabledByHand", Shape{}.Services(kServicesPartly), {"services", "restricted-desktop"}, 0x203,
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    // The restricted desktop's policies with the menu put back into place by something else.
    {"menuDisagrees", Shape{}.With(Policies::Restricted).With(Menu::Present), {"restricted-desktop", "restricted-shutdown", "restricted-shutdown"},
     0x203, Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
};

class MendTest : public DialogTest, public ::testing::WithParamInterface<MendCase> {};

TEST_P(MendTest, ThroughTheDialogAlone) {
  const MendCase& c = GetParam();
  Provision(c.shape);
  const talopts::StationFacts facts = FactsOf(shape_);
  const talopts::Reading before = LibraryReading();
  ASSERT_NE(before.result(), TAL_STATUS_OK) << "a station to mend";
  GuiRun run;
  run.Foreground();
  EXPECT_FALSE(IsWindowEnabled(run.Item(IDC_APPLY))) << "nothing is applied until every box says what it is to be";

  gui::Checks checks = gui::ChecksOf(gui::ViewOf(before, facts));
  for (const std::string& name : c.clicks) {
    const std::size_t box = Index(name);
    checks[box] = gui::NextCheck(gui::ViewOf(before, facts).boxes[box].check, checks[box]);
    ClickOn(run.Item(BoxId(box)));
    EXPECT_TRUE(WaitUntil([&] { return CheckOf(run.Item(BoxId(box))) == checks[box]; })) << "a click on " << name;
  }
  ExpectShows(run, before, facts, checks);
  const gui::ApplyState asked = ApplyOf(before, facts, checks);
  ASSERT_TRUE(asked.request.has_value()) << asked.reason;
  EXPECT_EQ(asked.request->word, c.mended);

  ClickOn(run.Item(IDC_APPLY));
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  ExpectReport(confirm, gui::Propose(*asked.request, before, facts)->confirmation);
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == confirm; }));
  PressKeys("Return");
  const HWND result = run.WaitForWindow(gui::kResultTitle);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(result, IDC_REPORT_HEADLINE)), "OK: the change was made.");
  ClickOn(GetDlgItem(result, IDOK));
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kResultTitle); }));

  const talopts::Reading after = LibraryReading();
  EXPECT_EQ(after.word(), c.mended);
  EXPECT_EQ(after.result(), TAL_STATUS_OK);
  EXPECT_EQ(after.diagnostics().lines, std::vector<talopts::DiagnosticLine>{});
  EXPECT_EQ(Capture(*station_), Expected(c.after));
  ExpectShows(run, after, facts);
}

INSTANTIATE_TEST_SUITE_P(Stations, MendTest, ::testing::ValuesIn(kMends), ByName());

// Apply is not offered for a change the rules undo, and the reason stands beside it: on 0x000,
// the restricted desktop alone.
TEST_F(DialogTest, NoOpIsNotOfferedAndSaysWhy) {
  Provision(Shape{}.Services(kServicesOff).Mesh(kMeshOff));
  const talopts::StationFacts facts = FactsOf(shape_);
  const talopts::Reading before = LibraryReading();
  ASSERT_EQ(before.word(), 0x000u);
  GuiRun run;
  run.Foreground();
  const std::size_t desktop = Index("restricted-desktop");
  ClickOn(run.Item(BoxId(desktop)));
  EXPECT_TRUE(WaitUntil([&] { return CheckOf(run.Item(BoxId(desktop))) == kOn; }));
  EXPECT_FALSE(IsWindowEnabled(run.Item(IDC_APPLY)));
  EXPECT_EQ(TextOf(run.Item(IDC_APPLY_REASON)),
            "Nothing would change. The rules keep restricted-desktop off while services is off.");
  ExpectShows(run, before, facts, Clicked(gui::ViewOf(before, facts), {desktop}));
  // Ticking the services too makes it a change.
  ClickOn(run.Item(BoxId(Index("services"))));
  EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(run.Item(IDC_APPLY)) != FALSE; }));
  EXPECT_EQ(TextOf(run.Item(IDC_APPLY_REASON)), "");
  PostMessageW(run.Main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(Capture(*station_), Expected(shape_));
}

// ---- the buttons, as Windows' own dialogs have them ------------------------------------------

// The default button is drawn as the one Enter presses, at every moment: Close while there is
// nothing to apply, Apply once there is, the button with the focus while one has it; also after
// an Apply, once the result has gone (where Close was drawn as the default while Enter pressed
// Apply).
TEST_F(DialogTest, DefaultButtonIsTheOneEnterPresses) {
  Provision(Shape{});
  GuiRun run;
  run.Foreground();
  const HWND main = run.Main();
  const std::initializer_list<int> buttons = {IDC_REFRESH, IDC_APPLY, IDCANCEL};
  const std::size_t logon = Index("manual-logon");
  const auto expectDefault = [&](int id, const char* when) {
    EXPECT_TRUE(WaitUntil([&] { return DefaultId(main) == id && DrawnDefault(main, buttons) == id; }))
        << when << ": Enter presses " << DefaultId(main) << ", drawn " << DrawnDefault(main, buttons);
  };
  EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(BoxId(0)); }));
  expectDefault(IDCANCEL, "nothing to apply");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first Apply" : "after an Apply");
    ClickOn(run.Item(BoxId(logon)));
    expectDefault(IDC_APPLY, "a box ticked");
    // Enter presses the button drawn so: Apply opens the confirmation; Esc leaves it.
    PressKeys("Return");
    HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(DrawnDefault(confirm, {IDOK, IDCANCEL}), IDOK);
    PressKeys("Escape");
    EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kConfirmTitle); }));
    expectDefault(IDC_APPLY, "the confirmation cancelled");
    // The focus on a button makes that one the default, and leaving it gives Apply its look back.
    PressKeys("shift+Tab");
    EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(BoxId(logon - 1)); }));
    expectDefault(IDC_APPLY, "the focus on a box");
    ClickOn(run.Item(IDC_APPLY));
    confirm = run.WaitForWindow(gui::kConfirmTitle);
    ASSERT_NE(confirm, nullptr);
    PressKeys("Return");
    const HWND result = run.WaitForWindow(gui::kResultTitle);
    ASSERT_NE(result, nullptr);
    PressKeys("Return");
    EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kResultTitle); }));
    ASSERT_TRUE(run.WaitForIdle());
    EXPECT_FALSE(IsWindowEnabled(run.Item(IDC_APPLY)));
    // Apply had the focus; disabled, it moved on, and the default is Close.
    EXPECT_TRUE(WaitUntil([&] {
      const HWND focus = run.Focus();
      return focus != nullptr && focus != run.Item(IDC_APPLY);
    }));
    const HWND focus = run.Focus();
    expectDefault(focus == run.Item(IDC_REFRESH) ? IDC_REFRESH : IDCANCEL, "after the result");
    if (focus == run.Item(IDCANCEL) || focus == run.Item(IDC_REFRESH)) {
      ClickOn(run.Item(BoxId(0)));  // the focus to a box, its check back as it was below
      ClickOn(run.Item(BoxId(0)));
    }
    expectDefault(IDCANCEL, "nothing to apply after the result");
  }
  EXPECT_EQ(LibraryReading().word(), 0x003u) << "manual logon on, then off again";
  // Esc closes the dialog.
  PressKeys("Escape");
  EXPECT_EQ(run.WaitForExit(), 0u);
}

// The reason beside each box is its accessible description, as screen readers read it after the
// box's name and state; a box with nothing beside it has none.
TEST_F(DialogTest, ReasonsAreTheBoxesAccessibleDescriptions) {
  Provision(Shape{}.Secure(1).User("operator").Services(kServicesPartly));
  GuiRun run;
  const gui::StationView view = gui::ViewOf(LibraryReading(), FactsOf(shape_));
  int greyed = 0;
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    SCOPED_TRACE(tal::kStartOptions[i].name);
    IAccessible* box = nullptr;
    const IID iid = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    ASSERT_EQ(AccessibleObjectFromWindow(run.Item(BoxId(i)), static_cast<DWORD>(OBJID_CLIENT), iid,
                                         reinterpret_cast<void**>(&box)),
              S_OK);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR description = nullptr;
    const HRESULT answered = box->get_accDescription(self, &description);
    const std::string said = description != nullptr ? talopts::Utf8(description) : "";
    EXPECT_EQ(said, view.boxes[i].reason);
    EXPECT_EQ(answered, view.boxes[i].reason.empty() ? S_FALSE : S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(box->get_accName(self, &name), S_OK) << "the rest is the system's own";
    if (name != nullptr) {
      EXPECT_NE(talopts::Utf8(name).find(tal::kStartOptions[i].name), std::string::npos);
    }
    SysFreeString(description);
    SysFreeString(name);
    box->Release();
    if (!view.boxes[i].enabled) ++greyed;
  }
  EXPECT_EQ(greyed, 2) << "a secured station's desktop options";
}

// ---- started again as an administrator ---------------------------------------------------

// Under Wine every account may make the change, and says so; the dialog started again as an
// administrator is given the boxes as the person left them and goes on to the confirmation of
// their word. (Where the account may not, on Windows, Apply carries the shield and starts that
// dialog through ShellExecuteEx "runas"; the decision is tested natively, talopts_gui.*Rights*.)
TEST_F(DialogTest, StartedAgainWithTheBoxes) {
  Provision(Shape{});
  const talopts::StationFacts facts = FactsOf(shape_);
  const talopts::Reading before = LibraryReading();
  const gui::ApplyState asked = ApplyOf(before, facts, gui::ChecksFor(gui::ViewOf(before, facts), 0x203));
  ASSERT_TRUE(asked.request.has_value());
  GuiRun run(BinFolder() / "talopts-gui.exe", talopts::Wide(gui::ElevatedArguments(*asked.request)));
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  ExpectReport(confirm, gui::Propose(*asked.request, before, facts)->confirmation);
  EXPECT_EQ(TextOf(run.Item(IDC_RIGHTS)), "This account may change the start options.");
  EXPECT_EQ(CheckOf(run.Item(BoxId(Index("restricted-desktop")))), kOn);
  PostMessageW(GetDlgItem(confirm, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kConfirmTitle); }));
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
}

// Arguments the dialog does not take are said, and it ends as talopts does on a usage error.
TEST_F(DialogTest, ArgumentsItDoesNotTake) {
  Provision(Shape{});
  GuiRun run(BinFolder() / "talopts-gui.exe", L"--boxes 0x803");
  const HWND message = run.WaitForWindow(gui::kTitle);
  ASSERT_NE(message, nullptr);
  const std::string texts = ChildTexts(message);
  EXPECT_NE(texts.find(gui::ParseArguments({"--boxes", "0x803"}).error), std::string::npos) << texts;
  PostMessageW(GetDlgItem(message, IDOK), BM_CLICK, 0, 0);
  EXPECT_EQ(run.WaitForExit(), static_cast<DWORD>(talopts::Code(talopts::ExitStatus::Usage)));
}

TEST_F(DialogTest, CancelledConfirmationWritesNothing) {
  Provision(Shape{});
  GuiRun run;
  // (Mesh networking cleared, the change this test made before, is one the rules undo with the
  // services on: Apply is not offered for it now.)
  const std::size_t desktop = Index("restricted-desktop");
  SendMessageW(run.Item(BoxId(desktop)), BM_CLICK, 0, 0);
  EXPECT_EQ(CheckOf(run.Item(BoxId(desktop))), kOn);
  PostMessageW(run.Item(IDC_APPLY), BM_CLICK, 0, 0);
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  ASSERT_NE(confirm, nullptr);
  PostMessageW(GetDlgItem(confirm, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kConfirmTitle); }));
  // No result comes: nothing was called.
  EXPECT_EQ(run.WaitForWindow(gui::kResultTitle, 1000), nullptr);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
  EXPECT_EQ(CheckOf(run.Item(BoxId(desktop))), kOn);
  EXPECT_TRUE(IsWindowEnabled(run.Item(IDC_APPLY)));
}

TEST_F(DialogTest, RefreshReadsAgain) {
  Provision(Shape{});
  GuiRun run;
  const std::size_t logon = Index("manual-logon");
  EXPECT_EQ(CheckOf(run.Item(BoxId(logon))), kOff);
  station_->SetString(Root::Machine, kWinlogonKey, "AutoAdminLogon", "0");
  SendMessageW(run.Item(IDC_REFRESH), BM_CLICK, 0, 0);
  ASSERT_TRUE(run.WaitForIdle()) << "the reading again";
  EXPECT_EQ(CheckOf(run.Item(BoxId(logon))), kOn);
  ExpectShows(run, gui::ViewOf(LibraryReading(), FactsOf(shape_)));
}

// The reading is made again under the station-wide lock before the change; when it is not the
// one the person confirmed a change of, nothing is written and the dialog shows it.
TEST_F(DialogTest, ChangedSinceTheReadingWritesNothing) {
  Provision(Shape{});
  GuiRun run;
  const std::size_t desktop = Index("restricted-desktop");
  SendMessageW(run.Item(BoxId(desktop)), BM_CLICK, 0, 0);
  station_->SetString(Root::Machine, kWinlogonKey, "AutoAdminLogon", "0");  // another hand, meanwhile
  PostMessageW(run.Item(IDC_APPLY), BM_CLICK, 0, 0);
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  ASSERT_NE(confirm, nullptr);
  PostMessageW(GetDlgItem(confirm, IDOK), BM_CLICK, 0, 0);
  const HWND refused = run.WaitForWindow(gui::kRefusedTitle);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(refused, IDC_REPORT_HEADLINE)),
            "The start options changed since the dialog read them, so the change was not made and nothing was written.");
  PostMessageW(GetDlgItem(refused, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kRefusedTitle); }));
  EXPECT_EQ(Capture(*station_), Expected(Shape{}.Logon("0")));
  ExpectShows(run, gui::ViewOf(LibraryReading(), FactsOf(shape_)));
}

// ---- another change in progress ------------------------------------------------------------

// How long the window takes to answer a message, in milliseconds; limit when it does not answer
// within it.
DWORD AnswerTime(HWND window, DWORD limit) {
  const ULONGLONG start = GetTickCount64();
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, limit, &ignored)) return limit;
  return static_cast<DWORD>(GetTickCount64() - start);
}

// The slowest answer of the window, asked every 50 ms until the other change lets go.
DWORD SlowestAnswerWhileHeld(HWND window, const LockHeldElsewhere& other) {
  DWORD slowest = 0;
  while (!other.Released()) {
    slowest = std::max(slowest, AnswerTime(window, 1000));
    Sleep(50);
  }
  return slowest;
}

// While another change holds the station-wide lock for 10 s, the dialog's reading and its Apply
// wait on a thread of their own: the window answers every message at once and says what it waits
// for, and for how long it may; once the other change lets go, the reading shows, and the change
// is made and read back.
TEST_F(DialogTest, AnswersWhileAnotherChangeHoldsTheLock) {
  Provision(Shape{});
  const talopts::StationFacts facts = FactsOf(shape_);
  const std::chrono::milliseconds patience(tal::kStationLockTimeout);
  const std::size_t logon = Index("manual-logon");
  GuiRun run;
  {
    const LockHeldElsewhere other(std::chrono::seconds(10));
    const HWND main = run.Window();
    const HWND status = GetDlgItem(main, IDC_STATUS);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == gui::WaitingText(gui::Work::Reading, patience); }))
        << TextOf(status);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, BoxId(logon)))) << "no box before the reading is in";
    const DWORD slowest = SlowestAnswerWhileHeld(main, other);
    EXPECT_LT(slowest, 100u) << "the slowest answer, in ms, while the reading waited";
    std::printf("[   NOTE   ] slowest answer while the reading waited: %lu ms\n", slowest);
  }
  ASSERT_TRUE(run.WaitForIdle()) << "the reading, once the other change let go";
  ExpectShows(run, gui::ViewOf(LibraryReading(), facts));

  {
    const LockHeldElsewhere other(std::chrono::seconds(10));
    SendMessageW(run.Item(BoxId(logon)), BM_CLICK, 0, 0);
    PostMessageW(run.Item(IDC_APPLY), BM_CLICK, 0, 0);
    const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
    ASSERT_NE(confirm, nullptr);
    PostMessageW(GetDlgItem(confirm, IDOK), BM_CLICK, 0, 0);
    const HWND status = run.Item(IDC_STATUS);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == gui::WaitingText(gui::Work::Applying, patience); }))
        << TextOf(status);
    EXPECT_FALSE(IsWindowEnabled(run.Item(IDC_APPLY))) << "no second Apply while the first waits";
    // The station is taken while the lock is still held: once it is let go, Apply goes ahead.
    const Snapshot whileHeld = Capture(*station_);
    ASSERT_FALSE(other.Released()) << "the lock was let go before the station was taken";
    EXPECT_EQ(whileHeld, Expected(Shape{})) << "nothing is written while the other change holds the lock";
    const DWORD slowest = SlowestAnswerWhileHeld(run.Main(), other);
    EXPECT_LT(slowest, 100u) << "the slowest answer, in ms, while Apply waited";
    std::printf("[   NOTE   ] slowest answer while Apply waited: %lu ms\n", slowest);
  }
  const HWND result = run.WaitForWindow(gui::kResultTitle);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(result, IDC_REPORT_HEADLINE)), "OK: the change was made.");
  PostMessageW(GetDlgItem(result, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kResultTitle); }));
  EXPECT_EQ(Capture(*station_), Expected(Shape{}.Logon("0")));
  EXPECT_EQ(TextOf(run.Item(IDC_STATUS)), "");
}

// Close while a reading waits for another change: the dialog says it closes once the call has
// ended, and ends then, with nothing written.
TEST_F(DialogTest, CloseWaitsForTheCallInProgress) {
  Provision(Shape{});
  GuiRun run;
  {
    const LockHeldElsewhere other(std::chrono::seconds(3));
    const HWND main = run.Window();
    PostMessageW(GetDlgItem(main, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(GetDlgItem(main, IDC_STATUS)) ==
                                       "Closing once the library's call in progress ends."; }))
        << TextOf(GetDlgItem(main, IDC_STATUS));
    EXPECT_EQ(run.WaitForExit(500), 0xDEADBEEFu) << "not before the reading has ended";
    EXPECT_FALSE(other.Released());
  }
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
}

// Without tal64.dll beside it, the dialog says so and ends as talopts does, with status 3.
TEST_F(DialogTest, MissingLibrary) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("talopts-gui-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(BinFolder() / "talopts-gui.exe", folder / "talopts-gui.exe");
  {
    GuiRun run(folder / "talopts-gui.exe");
    const HWND message = run.WaitForWindow(gui::kTitle);
    ASSERT_NE(message, nullptr);
    const std::string texts = ChildTexts(message);
    EXPECT_NE(texts.find("No tal64.dll beside talopts-gui.exe (looked for " + folder.string() + "\\tal64.dll)"),
              std::string::npos)
        << texts;
    PostMessageW(GetDlgItem(message, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(run.WaitForExit(), static_cast<DWORD>(talopts::Code(talopts::ExitStatus::Usage)));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// ---- screenshots --------------------------------------------------------------------------

// Close enough for the gradient of a title bar: each component within this of the segment
// between two colours.
bool Between(COLORREF pixel, COLORREF a, COLORREF b, int slack) {
  const auto within = [&](int p, int x, int y) { return p >= std::min(x, y) - slack && p <= std::max(x, y) + slack; };
  return within(GetRValue(pixel), GetRValue(a), GetRValue(b)) && within(GetGValue(pixel), GetGValue(a), GetGValue(b)) &&
         within(GetBValue(pixel), GetBValue(a), GetBValue(b));
}

struct ScreenshotCase {
  const char* name;
  const char* file;  // the PNG's name in the screenshots' folder, and in docs/images
  Shape shape;
};

const ScreenshotCase kScreenshots[] = {
    {"openDesktop", "dialog-open-desktop", Shape{}},
    {"servicesPartlyOn", "dialog-services-partly-on", Shape{}.Services(kServicesPartly)},
    {"secured", "dialog-secured", Shape{}.Secure(1).User("operator")},
};


class ScreenshotTest : public DialogTest, public ::testing::WithParamInterface<ScreenshotCase> {};

// The screenshot shows the dialog: where the empty screen was all desktop, the dialog's title
// bar in the active caption's colours, its face, the labels of the boxes that can change in the
// text colour and those greyed without it, and the reasons beside them; the rest of the screen
// as it was.
TEST_P(ScreenshotTest, ShowsTheDialog) {
  const ScreenshotCase& c = GetParam();
  Provision(c.shape);
  const Image empty = Screenshot(std::string(c.file) + "-empty");
  GuiRun run;
  const HWND main = run.Main();
  run.Foreground();
  const RECT dialog = WindowRect(main);
  // Around the dialog, a margin of the desktop, so that its edges show.
  const LONG margin = 12;
  const RECT crop{std::max<LONG>(dialog.left - margin, 0), std::max<LONG>(dialog.top - margin, 0),
                  std::min<LONG>(dialog.right + margin, empty.width), std::min<LONG>(dialog.bottom + margin, empty.height)};
  // Painting follows showing: the first screenshot may come before the last control is drawn,
  // and another is taken a moment later.
  const gui::StationView view = gui::ViewOf(LibraryReading(), FactsOf(shape_));
  const COLORREF text = GetSysColor(COLOR_BTNTEXT);
  const auto isText = [&](COLORREF pixel) { return pixel == text; };
  const auto labelOf = [&](std::size_t i) {
    RECT label = WindowRect(run.Item(BoxId(i)));
    label.left += GetSystemMetrics(SM_CXMENUCHECK) + 4;  // past the box's square
    return label;
  };
  const auto reasonsDrawn = [&](const Image& shot) {
    for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
      const bool enabledDrawn = shot.Count(labelOf(i), isText) > 20;
      const bool reasonDrawn = shot.Count(WindowRect(run.Item(ReasonId(i))), isText) > 10;
      if (enabledDrawn != view.boxes[i].enabled || reasonDrawn != !view.boxes[i].reason.empty()) return false;
    }
    return true;
  };
  Image shot = Screenshot(c.file, &crop);
  for (int attempt = 0; attempt < 10 && !reasonsDrawn(shot); ++attempt) {
    Sleep(300);
    shot = Screenshot(c.file, &crop);
  }

  ASSERT_EQ(shot.width, GetSystemMetrics(SM_CXSCREEN));
  ASSERT_EQ(shot.height, GetSystemMetrics(SM_CYSCREEN));
  ASSERT_EQ(empty.width, shot.width);
  ASSERT_EQ(empty.height, shot.height);

  // Where the dialog is, the empty screen showed only the desktop.
  const COLORREF desktop = empty.At(dialog.left, dialog.top);
  EXPECT_EQ(empty.Share(dialog, [&](COLORREF pixel) { return pixel == desktop; }), 1.0);
  // Everywhere else the screen is as it was.
  const auto changed = [&](const RECT& band) {
    std::size_t count = 0;
    for (LONG y = std::max<LONG>(band.top, 0); y < std::min<LONG>(band.bottom, shot.height); ++y) {
      for (LONG x = std::max<LONG>(band.left, 0); x < std::min<LONG>(band.right, shot.width); ++x) {
        if (shot.At(x, y) != empty.At(x, y)) ++count;
      }
    }
    return count;
  };
  EXPECT_EQ(changed({0, 0, shot.width, dialog.top}), 0u) << "above the dialog";
  EXPECT_EQ(changed({0, dialog.bottom, shot.width, shot.height}), 0u) << "below it";
  EXPECT_EQ(changed({0, dialog.top, dialog.left, dialog.bottom}), 0u) << "left of it";
  EXPECT_EQ(changed({dialog.right, dialog.top, shot.width, dialog.bottom}), 0u) << "right of it";

  // Most of the dialog is its face.
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  EXPECT_GT(shot.Share(dialog, [&](COLORREF pixel) { return pixel == face; }), 0.6);
  // Its title bar, left of its buttons, is a caption's gradient with its text: the active one's
  // or the inactive one's (Wine's virtual desktop on Xvfb has drawn the dialog inactive).
  const int frame = GetSystemMetrics(SM_CYFIXEDFRAME);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  const RECT title{dialog.left + frame, dialog.top + frame, dialog.right - frame - 2 * caption,
                   dialog.top + frame + caption - 1};
  struct Caption {
    int from, to, text;
  };
  double best = 0;
  std::size_t titleText = 0;
  for (const Caption& colours : {Caption{COLOR_ACTIVECAPTION, COLOR_GRADIENTACTIVECAPTION, COLOR_CAPTIONTEXT},
                                 Caption{COLOR_INACTIVECAPTION, COLOR_GRADIENTINACTIVECAPTION, COLOR_INACTIVECAPTIONTEXT}}) {
    const COLORREF from = GetSysColor(colours.from);
    const COLORREF to = GetSysColor(colours.to);
    const double share = shot.Share(title, [&](COLORREF pixel) { return Between(pixel, from, to, 8); });
    if (share <= best) continue;
    best = share;
    titleText = shot.Count(title, [&](COLORREF pixel) { return pixel == GetSysColor(colours.text); });
  }
  EXPECT_GT(best, 0.6) << "the title bar";
  EXPECT_GT(titleText, 20u) << "the title's text";

  // The boxes as the reading has them: the labels of those that can change in the text
  // colour, the greyed ones in the grey of disabled text; a reason beside each that has one.
  // Disabled text: drawn, and lighter than text, but not the face.
  const auto isGreyInk = [&](COLORREF pixel) {
    return pixel != face && GetRValue(pixel) > 96 && GetGValue(pixel) > 96 && GetBValue(pixel) > 96 &&
           GetRValue(pixel) < GetRValue(face);
  };
  for (std::size_t i = 0; i < tal::kOptionCount; ++i) {
    SCOPED_TRACE(tal::kStartOptions[i].name);
    const RECT label = labelOf(i);
    if (view.boxes[i].enabled) {
      EXPECT_GT(shot.Count(label, isText), 20u);
    } else {
      EXPECT_EQ(shot.Count(label, isText), 0u);
      EXPECT_GT(shot.Count(label, isGreyInk), 20u);
    }
    const std::size_t reason = shot.Count(WindowRect(run.Item(ReasonId(i))), isText);
    if (view.boxes[i].reason.empty()) {
      EXPECT_EQ(reason, 0u);
    } else {
      EXPECT_GT(reason, 10u);
    }
  }
  ExpectShows(run, view);
  EXPECT_EQ(CutTexts(main, shot), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stations, ScreenshotTest, ::testing::ValuesIn(kScreenshots), ByName());

// ---- every word whole, at this size -------------------------------------------------------

// The DPI this run is for: TALGUI_DPI, which tests/wine/at_dpi.sh sets with Wine's LogPixels,
// or Windows' own 96.
UINT DpiOfTheRun() {
  char value[16] = "";
  return GetEnvironmentVariableA("TALGUI_DPI", value, sizeof value) > 0 ? static_cast<UINT>(std::atoi(value)) : 96;
}

// A screenshot of a window of the dialog's, and a PNG of it (with a margin of the desktop around
// the main window; a report lies over the main window, and shows without it), retaken until what
// it shows is drawn whole (painting follows showing) or the tries are spent; the texts cut in the
// last one.
std::vector<std::string> ShootWhole(HWND window, const std::string& name) {
  const RECT shown = WindowRect(window);
  const LONG margin = GetWindow(window, GW_OWNER) == nullptr ? 12 : 0;
  const RECT crop{std::max<LONG>(shown.left - margin, 0), std::max<LONG>(shown.top - margin, 0),
                  std::min<LONG>(shown.right + margin, GetSystemMetrics(SM_CXSCREEN)),
                  std::min<LONG>(shown.bottom + margin, GetSystemMetrics(SM_CYSCREEN))};
  std::vector<std::string> cut;
  for (int attempt = 0; attempt < 5; ++attempt) {
    Sleep(300);
    cut = CutTexts(window, Screenshot(name, &crop));
    if (cut.empty()) break;
  }
  return cut;
}

// The main window, the confirmation and the result of mending a partly-on station, each with
// every word whole at the size of this run's display (96 and 144 dots per inch, the second in
// wine.dialog_144dpi), taken as the README's screenshots.
TEST_F(DialogTest, EveryWordWholeAtThisSize) {
  Provision(Shape{}.Services(kServicesPartly));
  const talopts::StationFacts facts = FactsOf(shape_);
  const talopts::Reading before = LibraryReading();
  GuiRun run;
  run.Foreground();
  const HWND main = run.Main();
  const UINT dpi = DpiOfTheRun();
  ASSERT_EQ(GetDpiForWindow(main), dpi) << "the dialog runs at the size of this run";
  const std::string size = std::to_string(dpi);
  ExpectShows(run, before, facts);
  EXPECT_EQ(ShootWhole(main, "dialog-main-" + size), std::vector<std::string>{});

  const std::size_t services = Index("services");
  SendMessageW(run.Item(BoxId(services)), BM_CLICK, 0, 0);
  ASSERT_TRUE(IsWindowEnabled(run.Item(IDC_APPLY)));
  PostMessageW(run.Item(IDC_APPLY), BM_CLICK, 0, 0);
  const HWND confirm = run.WaitForWindow(gui::kConfirmTitle);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(GetDpiForWindow(confirm), dpi);
  EXPECT_EQ(ShootWhole(confirm, "dialog-confirmation-" + size), std::vector<std::string>{});

  PostMessageW(GetDlgItem(confirm, IDOK), BM_CLICK, 0, 0);
  const HWND result = run.WaitForWindow(gui::kResultTitle);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(result, IDC_REPORT_HEADLINE)), "OK: the change was made.");
  EXPECT_EQ(ShootWhole(result, "dialog-result-" + size), std::vector<std::string>{});
  PostMessageW(GetDlgItem(result, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return run.Gone(gui::kResultTitle); }));
  EXPECT_EQ(LibraryReading().word(), 0x003u);
  EXPECT_EQ(LibraryReading().result(), TAL_STATUS_OK);
}

}  // namespace
