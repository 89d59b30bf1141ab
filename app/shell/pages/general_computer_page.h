// The Computer page, CGeneralComputer: the host's operating system with its
// service pack (or kernel release), the processor with its clock speed, the
// physical memory, and a two-column list of the fixed disks with their
// capacity and free space. The facts are gathered once each time the page's
// window is created; the page has no commands and can always be shown.
#pragma once

#include "app/host/host_texts.h"
#include "app/shell/property_page.h"

namespace veltr {

// Width of each column of the drive list, in pixels.
inline constexpr int kComputerColumnWidth = 120;

class CGeneralComputer final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CGeneralComputer(ShellContext& context, const PageEntry& entry);

  // What the page shows now (empty texts until its window is first made).
  const ComputerFacts& Facts() const { return facts_; }

 protected:
  // Sets the captions, gathers the host facts and fills the texts and the
  // drive list.
  void OnInitDialog() override;

 private:
  ComputerFacts facts_;
};

}  // namespace veltr
