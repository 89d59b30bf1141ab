// The read check test page, CTestRCheck (dialog 109): the three rows and the
// verdict of the read check test, the tape counter and the Start/Stop
// button. The test is the procedure ReadCheckTest (app/diagnostics); the page draws
// its state and passes the button on.
#pragma once

#include "app/diagnostics/read_check.h"
#include "app/shell/pages/tape_page.h"

namespace veltr {

class CTestRCheck final : public TapeTestPage {
 public:
  // The page object of its entry of the page registry.
  CTestRCheck(ShellContext& context, const PageEntry& entry);

 protected:
  const TapeTest& Test() const override { return test_; }
  TapeTest& Test() override { return test_; }

 private:
  ReadCheckTest test_;
};

}  // namespace veltr
