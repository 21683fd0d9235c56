// Fingerprint: a 64-bit hash of a world run, for tests that pin a long run to one constant.
//
// Every value goes in through one `add` per type, bit for bit: a double as its 64-bit
// pattern (so -0.0 differs from 0.0 and every NaN payload counts), a string with its
// length, a list with its size, an absent value or event apart from a present one, and an
// object with its class and every field its kind has. The hash is 64-bit FNV-1a over the
// bytes of these values, least significant byte first, so it is the same on every machine.
//
//   testsupport::Fingerprint fp;
//   kv::runFixedStep(world, 0, 0.001, 1000, [&fp](std::size_t, const kv::WorldOutput& out) { fp.add(out); });
//   EXPECT_EQ(fp.value(), 0x0123456789abcdefULL);
//
// Objects are read through their selectors (KvObject.h), not their layout, so the hash
// stays the same as long as what the objects hold stays the same.
#pragma once

#include "KvObject.h"
#include "KvSimulator.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Fingerprint {
public:
    // The hash of everything added so far.
    std::uint64_t value() const { return hash_; }

    // ---- Numbers, flags and text ----

    void add(std::uint64_t x)
    {
        for (int byte = 0; byte < 8; ++byte) {
            hash_ ^= (x >> (8 * byte)) & 0xffU;
            hash_ *= prime;
        }
    }
    void add(std::int64_t x) { add(static_cast<std::uint64_t>(x)); }
    void add(int x) { add(static_cast<std::int64_t>(x)); }
    void add(bool b) { add(std::uint64_t{b ? 1U : 0U}); }
    void add(double x) { add(std::bit_cast<std::uint64_t>(x)); }

    void add(const std::string& s)
    {
        add(static_cast<std::uint64_t>(s.size()));
        for (const char c : s)
            add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
    }

    // ---- Containers ----

    template <class T>
    void add(const std::vector<T>& xs)
    {
        add(static_cast<std::uint64_t>(xs.size()));
        for (const T& x : xs)
            add(x);
    }

    template <class T>
    void add(const std::optional<T>& x)
    {
        add(x.has_value());
        if (x)
            add(*x);
    }

    template <class A, class B>
    void add(const std::pair<A, B>& p)
    {
        add(p.first);
        add(p.second);
    }

    // An event as an optional payload; the payload is read (and so computed) here.
    template <class T>
    void add(const velm::Event<T>& e)
    {
        add(e.occurs());
        if (e.occurs())
            add(e.payload().get());
    }

    // ---- Geometry ----

    void add(const kv::Position2& p)
    {
        add(velm::point2X(p));
        add(velm::point2Y(p));
    }
    void add(const kv::Velocity2& v)
    {
        add(velm::vector2X(v));
        add(velm::vector2Y(v));
    }

    // ---- World objects ----

    void add(const kv::BBox& b)
    {
        add(b.bbLL);
        add(b.bbUR);
    }
    void add(const kv::RPP& p)
    {
        add(p.rppRadius);
        add(p.rppRFN);
        add(p.rppRFMaxRange);
    }
    void add(const kv::BPP& p) { add(p.bppRadius); }
    void add(kv::ObjClass c) { add(static_cast<std::uint64_t>(c)); }

    // The class, then the fields in the order of their kind's record: robots' type, id,
    // properties, selection, position, heading, velocity, box; balls' properties,
    // selection, position, velocity, box; blocks' and walls' selection, position, box.
    void add(const kv::Object& o)
    {
        using namespace kv;
        add(objClass(o));
        if (inClass(o, ClsRobot)) {
            add(objRType(o));
            add(objRId(o));
            add(objRPP(o));
        }
        if (inClass(o, ClsBall))
            add(objBPP(o));
        add(objSel(o));
        add(objPos(o));
        if (inClass(o, ClsRobot))
            add(objHdng(o));
        if (inClass(o, ClsAnimate))
            add(objVel(o));
        add(objBBox(o));
    }

private:
    static constexpr std::uint64_t offsetBasis = 14695981039346656037ULL;  // FNV-1a 64
    static constexpr std::uint64_t prime = 1099511628211ULL;

    std::uint64_t hash_ = offsetBasis;
};

} // namespace testsupport
