// The read/write test page, CTestRW (dialog 110): the five rows and the
// verdict of the read/write test, the tape counter and the Start/Stop button.
// The test is the procedure ReadWriteTest (app/diagnostics); the page draws its
// state and passes the button on.
#pragma once

#include "app/diagnostics/read_write.h"
#include "app/shell/pages/tape_page.h"

namespace veltr {

class CTestRW final : public TapeTestPage {
 public:
  // The page object of its entry of the page registry.
  CTestRW(ShellContext& context, const PageEntry& entry);

 protected:
  const TapeTest& Test() const override { return test_; }
  TapeTest& Test() override { return test_; }

 private:
  ReadWriteTest test_;
};

}  // namespace veltr
