#include "app/shell/running_work.h"

#include <utility>

namespace veltr {

RunningWork::RunningWork(ShellContext& context) : context_(context) {
  if (context_.RunningWorkDepth++ == 0) context_.UpdateNavigation();
}

RunningWork::~RunningWork() {
  if (--context_.RunningWorkDepth > 0) return;
  // What waited may itself start work that defers again: take the list first.
  std::vector<std::function<void()>> waiting = std::exchange(context_.AfterRunningWork, {});
  for (std::function<void()>& release : waiting)
    release();
  context_.UpdateNavigation();
}

}  // namespace veltr
