// Whether a window of the dialog shows every word whole, at whatever size the display has: each
// control's text measured with the dialog's font in this program (the template's MS Shell Dlg 8
// at the window's DPI, checked against the size of a control the dialog sizes in dialog units)
// against the room the control gives it, and, in a screenshot, no ink of text along a control's
// right or bottom edge where a cut word would leave some; and no two controls overlapping.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "screen.h"

// Each text cut or control overlapping in the window, for a person to read; none when every word
// shows whole.
std::vector<std::string> CutTexts(HWND window, const Image& shot);
