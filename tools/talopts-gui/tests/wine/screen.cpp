/*
 * Runs Unix helper scripts from a Windows program under Wine and turns what they leave on disk
 * into results or exceptions. Screenshots, clicks and key presses pass through one launcher, which
 * starts a command line and polls for the file that marks its end. A screenshot is then parsed
 * from that file into pixels, while a mouse or key command reads its exit code from it. Window
 * rectangles are in screen coordinates, so they serve both as click targets and as areas of a
 * screenshot.
 */
#include "screen.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "win32_text.h"

namespace {

// Wine's drive Z: stands for the Unix root by default, so /tmp/a becomes Z:\tmp\a. The path must
// be absolute.
std::filesystem::path WindowsPath(const std::string& unix) {
  std::string path = "Z:" + unix;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Starts a Unix program by its command line and waits until the file done (a Unix path) appears,
// or fails once the time is up.
void RunUnix(const std::wstring& command, const std::string& done, DWORD patience) {
  const std::filesystem::path path = WindowsPath(done);
  std::error_code ignored;
  // A file left by an earlier run would end the wait at once, before this command has done
  // anything.
  std::filesystem::remove(path, ignored);
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring line = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + talopts::Utf8(command) + ": error " + std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const ULONGLONG end = GetTickCount64() + patience;
  while (!std::filesystem::exists(path) && GetTickCount64() < end) Sleep(10);
  // Looked for once more, so that a file appearing during the last sleep still counts.
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error(talopts::Utf8(command) + " did not end within " + std::to_string(patience) + " ms");
  }
}

Image ReadPpm(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  file >> magic >> width >> height >> maximum;
  file.get();  // the one blank after the header
  // A header that cannot be read leaves its numbers at 0 and is refused here too.
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) {
    throw std::runtime_error("not a binary PPM of bytes: " + path.string());
  }
  // Three bytes a pixel: 1024x768 takes 2359296. The casts come before the product so that it is
  // not computed in int.
  Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)};
  file.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  if (!file) throw std::runtime_error("a PPM cut short: " + path.string());
  return image;
}

// What xdotool is asked, run through xdo.sh; it must end well.
void Xdo(const std::wstring& arguments) {
  // With the process id, gives each call a file of its own: the second call of process 300 waits
  // for xdo-300-2.
  static int count = 0;
  const std::string done = std::string(TALGUI_SCREENS) + "/xdo-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++count);
  std::filesystem::create_directories(WindowsPath(TALGUI_SCREENS));
  RunUnix(L"/bin/sh " + talopts::Wide(TALGUI_XDO_SH) + L" " + talopts::Wide(done) + L" " + arguments, done, 10000);
  std::ifstream status(WindowsPath(done));
  // Stays -1, and so counts as a failure, when the file is empty or cannot be opened.
  int code = -1;
  status >> code;
  if (code != 0) {
    std::ifstream log(WindowsPath(done + ".log"));
    std::stringstream said;
    said << log.rdbuf();
    throw std::runtime_error("xdotool " + talopts::Utf8(arguments) + " failed (" + std::to_string(code) + "): " + said.str());
  }
}

}  // namespace

// Right and bottom are exclusive. Pixels outside the image are left out of both numbers, and a
// rectangle with none inside gives 0.
double Image::Share(RECT r, const std::function<bool(COLORREF)>& holds) const {
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, width);
  r.bottom = std::min<LONG>(r.bottom, height);
  std::size_t count = 0;
  std::size_t all = 0;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      ++all;
      if (holds(At(x, y))) ++count;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(all);
}

std::size_t Image::Count(const RECT& r, const std::function<bool(COLORREF)>& holds) const {
  // Adding a half rounds to the nearest whole, since the product may fall just below it and the
  // cast cuts off.
  return static_cast<std::size_t>(Share(r, holds) * static_cast<double>((r.right - r.left) * (r.bottom - r.top)) + 0.5);
}

Image Screenshot(const std::string& name, const RECT* crop) {
  const std::string screen = std::string(TALGUI_SCREENS) + "/" + name + ".ppm";
  std::filesystem::create_directories(WindowsPath(TALGUI_SCREENS));
  std::wstring command = L"/bin/sh " + talopts::Wide(TALGUI_SCREENSHOT_SH) + L" " + talopts::Wide(screen);
  if (crop != nullptr) {
    // Width, height and offset as ImageMagick writes them: a crop from (10, 20) to (110, 70)
    // becomes 100x50+10+20.
    command += L" " + talopts::Wide(std::string(TALGUI_SCREENS) + "/" + name + ".png") + L" " +
               std::to_wstring(crop->right - crop->left) + L"x" + std::to_wstring(crop->bottom - crop->top) + L"+" +
               std::to_wstring(crop->left) + L"+" + std::to_wstring(crop->top);
  }
  std::error_code ignored;
  // RunUnix clears only the file it waits for, so an old failure would be taken for this run's.
  std::filesystem::remove(WindowsPath(screen + ".failed"), ignored);
  // The screen's file appears whole when it is done; a failure leaves SCREEN.failed instead.
  const std::filesystem::path failed = WindowsPath(screen + ".failed");
  try {
    RunUnix(command, screen, 30000);
  } catch (const std::runtime_error&) {
    // A failed script never makes the awaited file, so RunUnix times out; its exception is dropped
    // here in favour of the script's own reason below.
    if (!std::filesystem::exists(failed)) throw;
  }
  if (std::filesystem::exists(failed)) {
    std::ifstream file(failed);
    std::stringstream why;
    why << file.rdbuf();
    throw std::runtime_error("screenshot.sh failed: " + why.str());
  }
  return ReadPpm(WindowsPath(screen));
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

RECT ClientRectOnScreen(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  // Takes the rectangle as two points: a 300x200 client area at (50, 80) becomes 50, 80, 350, 280.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// (Without --sync, which waits for the pointer to move and so for ever where it stands already.)
void ClickAt(int x, int y) { Xdo(L"mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" click 1"); }

// The click lands on whatever lies topmost at that point, so the window's middle must be
// uncovered.
void ClickOn(HWND window) {
  const RECT rect = WindowRect(window);
  ClickAt(static_cast<int>((rect.left + rect.right) / 2), static_cast<int>((rect.top + rect.bottom) / 2));
}

// The keys go to whichever window has the focus, and the return says only that xdotool has ended.
void PressKeys(const std::string& keys) { Xdo(L"key " + talopts::Wide(keys)); }
