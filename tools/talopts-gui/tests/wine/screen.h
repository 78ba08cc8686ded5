// The X display the dialog's test program runs on, as a person sees and uses it: screenshots of
// the whole screen taken with ImageMagick (screenshot.sh), and the mouse and keys of xdotool
// (xdo.sh), both Unix programs that Wine starts without waiting for them, so that each says by a
// file that it is done. Windows' screen coordinates are the X display's: Wine's virtual desktop
// fills the screen from its top left corner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A screenshot as binary PPM: width, height, and the pixels' red, green and blue bytes.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  COLORREF At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return RGB(rgb[at], rgb[at + 1], rgb[at + 2]);
  }
  // The share of the pixels of a rectangle that hold, and their count.
  double Share(RECT r, const std::function<bool(COLORREF)>& holds) const;
  std::size_t Count(const RECT& r, const std::function<bool(COLORREF)>& holds) const;
};

// Takes a screenshot of the whole display, and a PNG of the part crop names into the
// screenshots' folder as NAME.png; the screen as it was.
Image Screenshot(const std::string& name, const RECT* crop = nullptr);

// A window's rectangle on the screen, and its client area's.
RECT WindowRect(HWND window);
RECT ClientRectOnScreen(HWND window);

// The mouse moved to the middle of a window (or a point of it) and its left button clicked, and
// keys pressed ("Return", "Escape", "alt+a"), as a person does, through the X server.
void ClickOn(HWND window);
void ClickAt(int x, int y);
void PressKeys(const std::string& keys);
