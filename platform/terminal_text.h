// Text for a terminal. Names, revisions and messages that come from a drive,
// a target on the network or a file may hold bytes a terminal acts on (an
// escape sequence can move the cursor, clear the screen or retitle the
// window). Whatever the program writes to a terminal goes through
// TerminalText first.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// |text| with the bytes a terminal would act on written as \xNN escapes: the
// control characters other than line feed and tab, DEL, and the C1 controls
// in their UTF-8 form (U+0080 to U+009F, two escapes each) and as raw bytes
// 80h to 9Fh outside a UTF-8 character (a terminal reading 8-bit characters
// takes 9Bh for CSI). Everything else, UTF-8 text and other 8-bit bytes
// included, is kept as it is.
std::string TerminalText(std::string_view text);

}  // namespace platform
