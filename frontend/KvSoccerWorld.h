// KvSoccerWorld: the soccer field as a world description.
//
// `soccerWorld()` is the list of object templates with which every soccer match starts:
// two teams of three kind-B robots, eight blocks as goal posts and one ball at the centre.
// Team 1 (ids 1 to 3) starts in the west half facing east and scores in the east goal;
// team 2 (ids 11 to 13) starts in the east half facing west and scores in the west goal.
// Each goal mouth lies between its blocks at y = 1.25 and those at y = -1.25.
//
// The soccer game runs this world, and so do the world benchmark and the headless tests;
// the header needs nothing of the window, so all of them can include it.
#pragma once

#include "KvObjectTemplate.h"
#include "OrvekPhysicalDimensions.h"

#include <vector>

namespace kv {

// The fifteen templates of the soccer field, in this order: robots 1, 2, 3 (heading 0.0),
// robots 11, 12, 13 (heading pi), the west goal's four blocks, the east goal's four blocks,
// the ball. Positions in metres.
inline const std::vector<ObjectTemplate>& soccerWorld()
{
    static const std::vector<ObjectTemplate> world{
        OTSimbotB{1, Position2(-4.0, 0.0), 0.0},
        OTSimbotB{2, Position2(-2.0, 3.0), 0.0},
        OTSimbotB{3, Position2(-2.0, -3.0), 0.0},
        OTSimbotB{11, Position2(4.0, 0.0), orvek::pi},
        OTSimbotB{12, Position2(2.0, -3.0), orvek::pi},
        OTSimbotB{13, Position2(2.0, 3.0), orvek::pi},
        OTBlock{Position2(-4.75, 1.25)},
        OTBlock{Position2(-4.25, 1.25)},
        OTBlock{Position2(-4.75, -1.25)},
        OTBlock{Position2(-4.25, -1.25)},
        OTBlock{Position2(4.75, 1.25)},
        OTBlock{Position2(4.25, 1.25)},
        OTBlock{Position2(4.75, -1.25)},
        OTBlock{Position2(4.25, -1.25)},
        OTBall{Position2(0.0, 0.0)},
    };
    return world;
}

} // namespace kv
