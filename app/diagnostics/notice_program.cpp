#include "app/diagnostics/notice_program.h"

#include <cstring>

namespace veltr {

void NoticeProgram::ShowNotice(const std::string& caption, const std::string& text) {
  std::fprintf(errors_, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(errors_);
  // After "--" the texts are never taken for options, whatever they begin with.
  const int error = child_.Start(programPath_, {"--", caption, text});
  if (error != 0) {
    std::fprintf(errors_, "%s: the notice window could not be shown (%s: %s)\n", caption.c_str(),
                 programPath_.c_str(), std::strerror(error));
    std::fflush(errors_);
    return;
  }
  child_.Wait();
}

}  // namespace veltr
