// A list box of the dialog's whose items show whole at any size: an item without tabs wraps over
// the list's width; an item with tabs is a row of cells, each column as wide as its widest cell
// and the last one wrapping in what is left. Greyed items are drawn in the grey of text that
// cannot be changed. The list keeps its items' texts (LBS_HASSTRINGS), as screen readers and the
// tests read them, and each item's data says whether it is greyed. The list must have the styles
// LBS_OWNERDRAWVARIABLE and LBS_HASSTRINGS; its parent hands it WM_MEASUREITEM and WM_DRAWITEM.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace talopts::gui {

// The measures of text in a window's font, in its pixels.
struct TextMeasure {
  explicit TextMeasure(HWND window);
  ~TextMeasure();
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;

  // A text on one line, and wrapped within a width (DT_WORDBREAK, as a static control and a
  // list's item draw it); flags are DrawText's beside those.
  SIZE Line(const std::wstring& text, UINT flags = DT_NOPREFIX) const;
  int Height(const std::wstring& text, int width, UINT flags = DT_NOPREFIX) const;

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_;
};

class ItemList {
 public:
  // The items shown, those at the greyed indexes greyed, measured for the list's width now.
  void Fill(HWND list, const std::vector<std::string>& items, const std::vector<std::size_t>& greyed = {});
  // The items measured again, for a list whose width or font changed.
  void Refit(HWND list);

  // The width the items need to show without wrapping a cell but the last, and the last as wide
  // as its widest: in the list's client pixels, its scroll bar's room and padding included.
  int NaturalWidth(HWND list) const;
  // The height all items take at the list's width now.
  int ItemsHeight(HWND list) const;

  // For the parent's WM_MEASUREITEM and WM_DRAWITEM of this list.
  static void Measure(HWND list, MEASUREITEMSTRUCT& item);
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  struct Item {
    std::vector<std::wstring> cells;  // one, for an item without tabs
    bool greyed = false;
  };
  // The left edge of each column of the rows, from the item's text left.
  std::vector<int> columns_;
  std::vector<Item> items_;

  void Place(HWND list);
  int ItemHeight(HWND list, const TextMeasure& measure, const Item& item, int width) const;
};

}  // namespace talopts::gui
