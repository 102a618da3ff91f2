// What the glass shows, named as the glass itself numbers it: each test page carries its
// number in the title bar ("...2:..." for the second test), so that a picture, the
// window's title and the report's time line say "test 2" where the firmware does.
#pragma once

#include <string>

#include "sim/board/board.h"

namespace simapp {

// The number in a page's title bar, white 8 x 16 digits followed by ':' on the blue bar
// (rows 2 to 17, the title centred as the firmware centres it), in any of the four
// orientations; 0 when there is none.
int title_number(const sim::GlassImage &glass);

// "test N" for a numbered page, "" for anything else.
std::string screen_name(const sim::GlassImage &glass);

} // namespace simapp
