// A real X server for the tests that click with the mouse: Xvfb on a display
// number it chooses itself (-displayfd, so runs side by side never meet), a
// window manager (openbox) that frames, places and focuses windows as a
// desktop does, and xdotool, which sends pointer and key events through the
// server as a user's hands would. Each piece that is missing or does not
// start is named in Error().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace veltr_test {

class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Starts Xvfb with one screen of |width| x |height| pixels at |dpi| dots
  // per inch and a window manager on it, and waits until both answer.
  // Sets DISPLAY. False with Error() when either cannot start.
  bool Start(int width, int height, int dpi);
  // Ends the window manager and the server (also done by the destructor).
  void Stop();

  // ":N".
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] const std::string& Error() const { return error_; }

 private:
  bool WaitForWindowManager();

  std::string name_;
  std::string error_;
  pid_t server_ = 0;
  pid_t windowManager_ = 0;
};

// Runs a program found on the path with |arguments| and waits for it;
// returns its exit status, or -1 (with |error| set) when it cannot be run.
// Its standard output goes to |output| when given.
int RunTool(const std::string& program, const std::vector<std::string>& arguments,
            std::string* output = nullptr, std::string* error = nullptr);

// xdotool with |arguments| on the display; false with the reason in |error|.
bool XDoTool(const std::vector<std::string>& arguments, std::string* error = nullptr);

}  // namespace veltr_test
