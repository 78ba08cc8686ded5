/*
 * Splits each item into cells at its tabs, measures the cells in the list's own font and paints
 * them in an owner-drawn list box. Fill stores the cells and hands the strings to the list box;
 * Place then works out the column edges and item heights, and Draw paints from the same edges and
 * text width, so the wrapping drawn is the wrapping measured. Refit runs Place again, as edges and
 * heights go stale when the width or font changes. Item i of items_ must stay item i of the list
 * box, so the list must not sort.
 */
#include "item_list.h"

#include <algorithm>

#include "dialog_resources.h"
#include "win32_text.h"

namespace talopts::gui {
namespace {

// An empty cell is kept and the result is never empty: "a\t\tb" gives "a", "" and "b", and an
// empty text gives one empty cell.
std::vector<std::wstring> CellsOf(const std::wstring& text) {
  std::vector<std::wstring> cells;
  std::size_t start = 0;
  for (std::size_t tab; (tab = text.find(L'\t', start)) != std::wstring::npos; start = tab + 1) {
    cells.push_back(text.substr(start, tab - start));
  }
  cells.push_back(text.substr(start));
  return cells;
}

// Dialog units of the list's dialog, across and down, in its pixels.
int UnitsX(HWND list, int units) {
  RECT rect{0, 0, units, 0};
  MapDialogRect(GetParent(list), &rect);
  return static_cast<int>(rect.right);
}
int UnitsY(HWND list, int units) {
  RECT rect{0, 0, 0, units};
  MapDialogRect(GetParent(list), &rect);
  return static_cast<int>(rect.bottom);
}

// The width an item's text has: the list's client area but for the padding either side, and the
// room of a vertical scroll bar whether one shows now or not, so that none that comes or goes
// moves a word.
int TextWidth(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  int width = static_cast<int>(client.right);
  // While the bar shows, the client area already excludes it. With a 17-pixel bar and 4 pixels of
  // padding, a client of 300 without the bar and one of 283 with it both give 275.
  if ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) == 0) {
    width -= GetSystemMetricsForDpi(SM_CXVSCROLL, GetDpiForWindow(list));
  }
  return std::max(1, width - 2 * UnitsX(list, TALGUI_ITEM_PADDING));
}

}  // namespace

TextMeasure::TextMeasure(HWND window) : window_(window), dc_(GetDC(window)) {
  old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
}

TextMeasure::~TextMeasure() {
  // The font belongs to the window, so it is taken out of the DC before the DC is released.
  SelectObject(dc_, old_);
  ReleaseDC(window_, dc_);
}

SIZE TextMeasure::Line(const std::wstring& text, UINT flags) const {
  RECT rect{0, 0, 0, 0};
  // An empty text still takes a line's height.
  const std::wstring measured = text.empty() ? L" " : text;
  DrawTextW(dc_, measured.c_str(), static_cast<int>(measured.size()), &rect, flags | DT_SINGLELINE | DT_CALCRECT);
  return {text.empty() ? 0 : rect.right, rect.bottom};
}

int TextMeasure::Height(const std::wstring& text, int width, UINT flags) const {
  if (text.empty()) return 0;
  RECT rect{0, 0, width, 0};
  // DT_CALCRECT draws nothing: it keeps the width to wrap in and moves the bottom down to fit the
  // lines.
  DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &rect, flags | DT_WORDBREAK | DT_CALCRECT);
  return rect.bottom;
}

void ItemList::Fill(HWND list, const std::vector<std::string>& items, const std::vector<std::size_t>& greyed) {
  items_.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An index in greyed beyond the items matches nothing and is ignored.
    items_.push_back({CellsOf(Wide(items[i])), std::find(greyed.begin(), greyed.end(), i) != greyed.end()});
  }
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::wstring text = Wide(items[i]);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), items_[i].greyed ? 1 : 0);
  }
  Place(list);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void ItemList::Refit(HWND list) {
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  Place(list);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// Each column as wide as its widest cell, but the last of a row, which wraps; and each item as
// tall as its text needs at the list's width.
void ItemList::Place(HWND list) {
  const TextMeasure measure(list);
  const int gap = UnitsX(list, TALGUI_COLUMN_GAP);
  std::vector<int> widest;
  for (const Item& item : items_) {
    if (item.cells.size() < 2) continue;
    if (widest.size() < item.cells.size() - 1) widest.resize(item.cells.size() - 1, 0);
    // The last cell is left out because it wraps and so sets no column's width.
    for (std::size_t c = 0; c + 1 < item.cells.size(); ++c) {
      widest[c] = std::max(widest[c], static_cast<int>(measure.Line(item.cells[c]).cx));
    }
  }
  // Starts with 0 even when no item has tabs, so columns_ is not empty when indexed. First cells
  // 40 wide, second cells 60 and a gap of 10 give the edges 0, 50 and 120.
  columns_.assign(1, 0);
  for (const int width : widest) columns_.push_back(columns_.back() + width + gap);

  const int width = TextWidth(list);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const int height = ItemHeight(list, measure, items_[i], width);
    // A list box takes item heights of at most 255 pixels.
    SendMessageW(list, LB_SETITEMHEIGHT, static_cast<WPARAM>(i), MAKELPARAM(std::min(height, 255), 0));
  }
}

// Needs columns_ already set for these items. The tallest cell decides, with one line as the
// least; in a width of 275, a last cell starting at 120 wraps within 155.
int ItemList::ItemHeight(HWND list, const TextMeasure& measure, const Item& item, int width) const {
  int height = static_cast<int>(measure.Line(L"").cy);
  for (std::size_t c = 0; c < item.cells.size(); ++c) {
    const bool last = c + 1 == item.cells.size();
    const int left = item.cells.size() < 2 ? 0 : columns_[std::min(c, columns_.size() - 1)];
    height = std::max(height, last ? measure.Height(item.cells[c], std::max(1, width - left))
                                   : static_cast<int>(measure.Line(item.cells[c]).cy));
  }
  return height + 2 * UnitsY(list, TALGUI_ITEM_PADDING);
}

int ItemList::NaturalWidth(HWND list) const {
  const TextMeasure measure(list);
  int widest = 0;
  for (const Item& item : items_) {
    // Items without tabs wrap at whatever width there is, so they ask for none.
    if (item.cells.size() < 2) continue;
    widest = std::max(widest, columns_[std::min(item.cells.size() - 1, columns_.size() - 1)] +
                                  static_cast<int>(measure.Line(item.cells.back()).cx));
  }
  return widest + 2 * UnitsX(list, TALGUI_ITEM_PADDING) + GetSystemMetricsForDpi(SM_CXVSCROLL, GetDpiForWindow(list));
}

int ItemList::ItemsHeight(HWND list) const {
  int height = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    height += static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
  }
  return height;
}

void ItemList::Measure(HWND list, MEASUREITEMSTRUCT& item) {
  // The height of one line until Place gives the item its own.
  const TextMeasure measure(list);
  item.itemHeight = static_cast<UINT>(measure.Line(L"").cy);
}

void ItemList::Draw(const DRAWITEMSTRUCT& item) const {
  const HDC dc = item.hDC;
  // A list box without items sends the item ID -1 so that its focus can still be shown.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= items_.size()) {
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
    return;
  }
  const Item& shown = items_[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  // Selection wins over grey, so a greyed item stays readable on the highlight.
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : shown.greyed ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  const int left = static_cast<int>(item.rcItem.left) + UnitsX(item.hwndItem, TALGUI_ITEM_PADDING);
  const int top = static_cast<int>(item.rcItem.top) + UnitsY(item.hwndItem, TALGUI_ITEM_PADDING);
  const int right = left + TextWidth(item.hwndItem);
  for (std::size_t c = 0; c < shown.cells.size(); ++c) {
    const bool last = c + 1 == shown.cells.size();
    const int column = shown.cells.size() < 2 ? 0 : columns_[std::min(c, columns_.size() - 1)];
    // A cell before the last is clipped at the next column's edge, its gap included; the last runs
    // to the right edge of the text width that Place measured with.
    RECT cell{left + column, top, last ? right : left + columns_[c + 1], item.rcItem.bottom};
    const std::wstring& text = shown.cells[c];
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
              DT_NOPREFIX | (last ? DT_WORDBREAK : DT_SINGLELINE));
  }
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

}  // namespace talopts::gui
