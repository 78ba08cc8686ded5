// A control's accessible description, as screen readers read it after its name and state: the
// reason beside an option's box, so that whoever cannot see the text beside a greyed box hears
// why it is greyed. The control answers WM_GETOBJECT for its client object with the system's
// own accessible object for it, whose description alone is this text. (Windows' dynamic
// annotation, SetHwndPropStr of PROPID_ACC_DESCRIPTION, would do the same on Windows alone:
// Wine 8's oleacc answers it with E_NOTIMPL, and a server of our own is read alike on both.)
#pragma once

#include <windows.h>

#include <string>

namespace talopts::gui {

// Makes the control answer with its description from now on; the text is kept with the control
// and goes with it.
void ServeAccessibleDescription(HWND control);
// Sets the text, and tells accessibility tools that it changed.
void SetAccessibleDescription(HWND control, const std::wstring& text);

}  // namespace talopts::gui
