// The 16 colours of the PC's text palette by name: the numbers set_color takes and a screen
// test expects. The light forms are 8 to 15; 6 is brown and its light form 14 is yellow.
#pragma once

namespace owl::pc_colour {

inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6,
                     white = 7;
inline constexpr int grey = 8, bright_blue = 9, bright_green = 10, bright_cyan = 11,
                     bright_red = 12, bright_magenta = 13, yellow = 14, bright_white = 15;

}  // namespace owl::pc_colour
