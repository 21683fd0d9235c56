/*
 * Reads the template variant's fields and turns a simulated Object back into its template by
 * visiting each variant. Fields that only robot templates have are picked at compile time with the
 * isOTSimbot trait; any other alternative reaches noMatch, which throws a velm::Failure naming the
 * field.
 */
#include "KvObjectTemplate.h"

#include <string>

namespace kv {

namespace {

// True only for OTSimbot specialisations, so the if constexpr branches below compile a field read
// just for robot templates.
template <class T>
constexpr bool isOTSimbot = false;
template <SimbotKind K>
constexpr bool isOTSimbot<OTSimbot<K>> = true;

[[noreturn]] void noMatch(const char* field)
{
    throw velm::Failure(std::string("No match in record selector KvObjectTemplate.") + field);
}

// One overload per Object alternative; objectToOT picks among them by overload resolution, so a
// new Object alternative without an overload fails to compile.
ObjectTemplate templateOf(const ObjBlock& o) { return OTBlock{o.objPos}; }
ObjectTemplate templateOf(const ObjNSWall& o) { return OTNSWall{o.objPos}; }
ObjectTemplate templateOf(const ObjEWWall& o) { return OTEWWall{o.objPos}; }
ObjectTemplate templateOf(const ObjSimbotA& o) { return OTSimbotA{o.objRId, o.objPos, o.objHdng}; }
ObjectTemplate templateOf(const ObjSimbotB& o) { return OTSimbotB{o.objRId, o.objPos, o.objHdng}; }
ObjectTemplate templateOf(const ObjBall& o) { return OTBall{o.objPos}; }

} // namespace

Position2 otPos(const ObjectTemplate& t)
{
    return std::visit([](const auto& a) { return a.otPos; }, t);
}

RobotId otRId(const ObjectTemplate& t)
{
    return std::visit(
        [](const auto& a) -> RobotId {
            if constexpr (isOTSimbot<std::decay_t<decltype(a)>>)
                return a.otRId;
            else
                noMatch("otRId");
        },
        t);
}

Heading otHdng(const ObjectTemplate& t)
{
    return std::visit(
        [](const auto& a) -> Heading {
            if constexpr (isOTSimbot<std::decay_t<decltype(a)>>)
                return a.otHdng;
            else
                noMatch("otHdng");
        },
        t);
}

ObjectTemplate objectToOT(const Object& o)
{
    return std::visit([](const auto& a) { return templateOf(a); }, o);
}

} // namespace kv
