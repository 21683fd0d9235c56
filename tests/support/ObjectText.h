// ObjectText: objects as text, for comparing whole worlds bit for bit in test output.
#pragma once

#include "KvObject.h"

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// An object as text: kind, position, heading and velocity where it has them, every number
// to the last bit.
inline std::string describe(const kv::Object& o)
{
    using namespace kv;
    char text[200];
    const Position2 p = objPos(o);
    int n = std::snprintf(text, sizeof text, "%zu (%.17g, %.17g)", o.index(), velm::point2X(p), velm::point2Y(p));
    if (inClass(o, ClsRobot))
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " id %d h %.17g", objRId(o), objHdng(o));
    if (inClass(o, ClsAnimate)) {
        const Velocity2 v = objVel(o);
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " v (%.17g, %.17g)", velm::vector2X(v),
                      velm::vector2Y(v));
    }
    return text;
}

// Each object as text, in order.
inline std::vector<std::string> describe(const std::vector<kv::Object>& objects)
{
    std::vector<std::string> described;
    for (const kv::Object& o : objects)
        described.push_back(describe(o));
    return described;
}

} // namespace testsupport
