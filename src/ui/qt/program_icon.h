// The program icon: a sheet with a speech bubble, 32 x 32.
#pragma once

namespace ui::qt {

// clang-format off
inline const char* const program_icon_xpm[] = {
    "32 32 5 1",
    ". c None",
    "# c #202830",
    "w c #FFFFFF",
    "g c #8090A0",
    "b c #2F7FD0",
    "................................",
    "................................",
    ".....############...............",
    ".....#wwwwwwwwww##..............",
    ".....#wwwwwwwwww#w#.............",
    ".....#wwwwwwwwww#ww#............",
    ".....#wwwwwwwwww#www#...........",
    ".....#wwwwwwwwww#wwww#..........",
    ".....#wwwwwwwwww#######.........",
    ".....#wwgggggggggggwww#.........",
    ".....#wwwwwwwwwwwwwwww#.........",
    ".....#wwwwwwwwwwwwwwww#.........",
    ".....#wwgggggggggggwww#.........",
    ".....#wwwwwwwwwwwwwwww#.........",
    ".....#wwwwwwwwwwwwwwww#.........",
    ".....#wwgggggggggggwww#.........",
    ".....#wwwwwwwwwwwwwwww#.........",
    ".....#wwwwwwww################..",
    ".....#wwwwwww#bbbbbbbbbbbbbbbb#.",
    ".....#wwwwwww#bbbbbbbbbbbbbbbb#.",
    ".....#wwwwwww#bbbbbbbbbbbbbbbb#.",
    ".....#wwwwwww#bbbwwbbwwbbwwbbb#.",
    ".....#wwwwwww#bbbwwbbwwbbwwbbb#.",
    ".....#wwwwwww#bbbbbbbbbbbbbbbb#.",
    ".....#wwwwwww#bbbbbbbbbbbbbbbb#.",
    ".....#wwwwwww#bbbbbbbbbbbbbbbb#.",
    ".....#wwwwwwww################..",
    ".....#wwwwwwwwww#bb#ww#.........",
    ".....#wwwwwwwwww#b#www#.........",
    ".....##################.........",
    "................................",
    "................................",
};
// clang-format on

}  // namespace ui::qt
