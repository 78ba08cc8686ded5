#include "whole_words.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "dialog_resources.h"
#include "win32_text.h"

namespace {

// A control's text, asked of the control itself across the processes.
std::wstring TextOf(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

std::string Describe(HWND control, const std::wstring& text) {
  std::string shown = talopts::Utf8(text.substr(0, 48));
  if (text.size() > 48) shown += "...";
  return talopts::Utf8(ClassOf(control)) + " " + std::to_string(GetDlgCtrlID(control)) + " '" + shown + "'";
}

// The dialogs' font as this program makes it: the template's MS Shell Dlg 8 (DS_SHELLFONT makes
// it MS Shell Dlg 2) at the window's DPI, and its dialog base units as Windows takes them from a
// font: the mean width of the 52 letters, rounded, and the height of a line.
class DialogFont {
 public:
  explicit DialogFont(UINT dpi) : dc_(CreateCompatibleDC(nullptr)) {
    font_ = CreateFontW(-MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        L"MS Shell Dlg 2");
    old_ = SelectObject(dc_, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    SIZE letters{};
    const wchar_t* alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32W(dc_, alphabet, 52, &letters);
    baseX_ = static_cast<int>((letters.cx / 26 + 1) / 2);
    baseY_ = static_cast<int>(metrics.tmHeight);
  }
  ~DialogFont() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }
  DialogFont(const DialogFont&) = delete;
  DialogFont& operator=(const DialogFont&) = delete;

  int X(int units) const { return MulDiv(units, baseX_, 4); }
  int Y(int units) const { return MulDiv(units, baseY_, 8); }

  // The size a text needs: on one line, or wrapped within a width.
  SIZE Needs(const std::wstring& text, UINT flags, int width = 0) const {
    RECT rect{0, 0, width, 0};
    const std::wstring measured = text.empty() ? L" " : text;
    DrawTextW(dc_, measured.c_str(), static_cast<int>(measured.size()), &rect,
              flags | DT_CALCRECT | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    return {rect.right, rect.bottom};
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
  int baseX_ = 0;
  int baseY_ = 0;
};

SIZE ClientSize(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  return {client.right, client.bottom};
}

void Needs(std::vector<std::string>& cut, HWND control, const std::wstring& text, SIZE needs, SIZE has) {
  if (needs.cx <= has.cx && needs.cy <= has.cy) return;
  cut.push_back(Describe(control, text) + " needs " + std::to_string(needs.cx) + "x" + std::to_string(needs.cy) +
                " pixels and has " + std::to_string(has.cx) + "x" + std::to_string(has.cy));
}

// The items of a list: as the dialog draws them, each as tall as its text wrapped at the list's
// width (the room of a scroll bar kept), a row's cells in columns as wide as their widest but the
// last, which wraps.
void CheckList(std::vector<std::string>& cut, HWND list, const DialogFont& font, UINT dpi) {
  std::vector<std::vector<std::wstring>> rows;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()))));
    std::vector<std::wstring> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = text.find(L'\t', start)) != std::wstring::npos; start = tab + 1) {
      cells.push_back(text.substr(start, tab - start));
    }
    cells.push_back(text.substr(start));
    rows.push_back(cells);
  }
  std::vector<int> columns(1, 0);
  std::vector<int> widest;
  for (const auto& cells : rows) {
    for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
      if (widest.size() <= c) widest.resize(c + 1, 0);
      widest[c] = std::max(widest[c], static_cast<int>(font.Needs(cells[c], DT_NOPREFIX).cx));
    }
  }
  for (const int width : widest) columns.push_back(columns.back() + width + font.X(TALGUI_COLUMN_GAP));
  int needed = 0;
  int width = static_cast<int>(ClientSize(list).cx);
  if ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) == 0) width -= GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  width -= 2 * font.X(TALGUI_ITEM_PADDING);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& cells = rows[i];
    int height = static_cast<int>(font.Needs(L"", DT_NOPREFIX).cy);
    int across = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const int left = cells.size() < 2 ? 0 : columns[std::min(c, columns.size() - 1)];
      const bool last = c + 1 == cells.size();
      const SIZE needs = font.Needs(cells[c], DT_NOPREFIX, last ? std::max(1, width - left) : 0);
      height = std::max(height, static_cast<int>(needs.cy));
      across = std::max(across, left + static_cast<int>(needs.cx));
    }
    height += 2 * font.Y(TALGUI_ITEM_PADDING);
    needed += height;
    const int has = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
    std::wstring text;
    for (const auto& cell : cells) text += (text.empty() ? L"" : L" | ") + cell;
    Needs(cut, list, text, {across, height}, {width, has});
  }
  // Every item shows whole, but in a list as tall as the dialog lets one be, which scrolls: the
  // library's lines at their most, a report as tall as the work area.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const RECT window = WindowRect(GetParent(list));
  const RECT frame = WindowRect(list);
  const bool mayScroll = GetDlgCtrlID(list) == IDC_LINES ? frame.bottom - frame.top >= font.Y(TALGUI_LINES_MOST)
                                                          : window.bottom - window.top >= work.bottom - work.top;
  if (!mayScroll && needed > ClientSize(list).cy) {
    cut.push_back(Describe(list, L"") + " needs " + std::to_string(needed) + " pixels down to show its " +
                  std::to_string(rows.size()) + " items whole and has " + std::to_string(ClientSize(list).cy));
  }
}

bool Ink(COLORREF pixel, COLORREF background) {
  return std::abs(GetRValue(pixel) - GetRValue(background)) > 48 || std::abs(GetGValue(pixel) - GetGValue(background)) > 48 ||
         std::abs(GetBValue(pixel) - GetBValue(background)) > 48;
}

// Ink of text in the last column of a control's client area, or its last row, where a word cut
// short at its edge leaves some.
void CheckEdges(std::vector<std::string>& cut, HWND control, const std::wstring& text, const Image& shot, COLORREF background,
                bool bottom) {
  const RECT client = ClientRectOnScreen(control);
  if (client.right <= client.left || client.bottom <= client.top) return;
  const RECT right{client.right - 1, client.top, client.right, client.bottom};
  const RECT under{client.left, client.bottom - 1, client.right, client.bottom};
  const auto inked = [&](COLORREF pixel) { return Ink(pixel, background); };
  if (shot.Count(right, inked) > 0) cut.push_back(Describe(control, text) + ": text ink on its right edge");
  if (bottom && shot.Count(under, inked) > 0) cut.push_back(Describe(control, text) + ": text ink on its bottom edge");
}

}  // namespace

std::vector<std::string> CutTexts(HWND window, const Image& shot) {
  std::vector<std::string> cut;
  const UINT dpi = GetDpiForWindow(window);
  const DialogFont font(dpi);
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child)) children.push_back(child);
  }

  // The font this program measures with is the dialog's: a button the dialog sizes in dialog
  // units, its Close or its OK, is as tall as those units make it with that font.
  bool fontChecked = false;
  for (const int id : {IDCANCEL, IDOK}) {
    const HWND button = GetDlgItem(window, id);
    if (button == nullptr || !IsWindowVisible(button)) continue;
    fontChecked = true;
    if (ClientSize(button).cy != font.Y(TALGUI_BUTTON_HEIGHT) || ClientSize(button).cx < font.X(TALGUI_BUTTON_WIDTH)) {
      cut.push_back("the dialog's font is not the one this program measures with: button " + std::to_string(id) + " is " +
                    std::to_string(ClientSize(button).cx) + "x" + std::to_string(ClientSize(button).cy) +
                    " pixels, and " + std::to_string(TALGUI_BUTTON_WIDTH) + "x" + std::to_string(TALGUI_BUTTON_HEIGHT) +
                    " dialog units are " + std::to_string(font.X(TALGUI_BUTTON_WIDTH)) + "x" +
                    std::to_string(font.Y(TALGUI_BUTTON_HEIGHT)));
      return cut;
    }
  }
  if (!fontChecked) cut.push_back("no button of the dialog's to check this program's font against");

  const COLORREF face = GetSysColor(COLOR_3DFACE);
  for (const HWND control : children) {
    const std::wstring text = TextOf(control);
    const std::wstring type = ClassOf(control);
    const SIZE has = ClientSize(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (type == L"Static") {
      if (text.empty()) continue;
      const UINT flags = DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
      Needs(cut, control, text, font.Needs(text, flags, static_cast<int>(has.cx)), has);
      CheckEdges(cut, control, text, shot, face, true);
    } else if (type == L"Button") {
      switch (style & BS_TYPEMASK) {
        case BS_GROUPBOX:
          Needs(cut, control, text, font.Needs(text, 0), has);
          break;
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
          Needs(cut, control, text, font.Needs(text, 0), has);
          break;
        default: {
          // A check box: its text beside the square.
          const int room = static_cast<int>(has.cx) - GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) - font.X(TALGUI_CHECK_GAP);
          const SIZE needs = font.Needs(text, 0, room);
          Needs(cut, control, text, needs, {room, has.cy});
          CheckEdges(cut, control, text, shot, face, true);
          break;
        }
      }
    } else if (type == L"ListBox") {
      CheckList(cut, control, font, dpi);
      // A list that scrolls shows its last item in part at its bottom: only its right edge.
      CheckEdges(cut, control, text, shot, GetSysColor(COLOR_WINDOW), false);
    }
  }

  // No two controls overlap, and each lies within the window's client area (a group's frame
  // holds controls, and is left out).
  const RECT inside = ClientRectOnScreen(window);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const RECT a = WindowRect(children[i]);
    if (a.right <= a.left || a.bottom <= a.top) continue;
    if (a.left < inside.left || a.top < inside.top || a.right > inside.right || a.bottom > inside.bottom) {
      cut.push_back(Describe(children[i], TextOf(children[i])) + " reaches beyond the window's client area");
    }
    if ((GetWindowLongW(children[i], GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX && ClassOf(children[i]) == L"Button") continue;
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      if ((GetWindowLongW(children[j], GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX && ClassOf(children[j]) == L"Button") continue;
      const RECT b = WindowRect(children[j]);
      RECT both{};
      if (IntersectRect(&both, &a, &b)) {
        cut.push_back(Describe(children[i], TextOf(children[i])) + " overlaps " + Describe(children[j], TextOf(children[j])));
      }
    }
  }
  return cut;
}
