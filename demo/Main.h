// Main: the six player controllers of the soccer demonstration and the two teams that the
// program entry hands to the soccer game.
//
// Every player is a simbot controller: given the robot's properties it returns a signal
// function from the robot's input samples to its output records. The players build their
// outputs directly (drive mode, never a console message) and add no delay of their own:
// each output comes from the same sample's input.
//
//   tolmarQuen(v)          the bouncer: both wheels at v, reversed at every stuck event
//   player1_1, player2_1   the openers: brake and pivot if facing straight down the field
//                          (heading exactly 0.0, respectively exactly pi), else drive
//                          straight; then bounce
//   player1_2, player2_2   tolmarQuen(1.5)
//   player1_3, player2_3   brek(1.0, properties): spin, bounce, chase the ball, and again
//                          with the opposite sign
//
//   kv::playSoccer(demo::team1(), demo::team2());   // what the program entry does
//
// Robot ids follow the team order: team 1's players drive robots 1, 2, 3, team 2's
// robots 11, 12, 13.
#pragma once

#include "KvIO.h"
#include "Orvek.h"

#include <vector>

namespace demo {

// A player's signal function.
using Player = velm::SF<kv::SimbotInput, kv::SimbotOutput>;

// ---------------------------------------------------------------------------------------
// The teams

// [player1_1, player1_2, player1_3], in this order.
std::vector<kv::SimbotController> team1();
// [player2_1, player2_2, player2_3], in this order.
std::vector<kv::SimbotController> team2();

// ---------------------------------------------------------------------------------------
// The simple players

// Drives both wheels at v (metres per second) until the robot becomes stuck, then
// continues as tolmarQuen(-v) from that very sample on, with a fresh stuck detector.
Player tolmarQuen(kv::Speed v);

// The opener of team 1: brakes while its heading is exactly 0.0; after 0.2 s it pivots
// for 0.8 s (left wheel back at 1.0 m/s) and bounces at -2.0 if the heading was exactly
// 0.0 at that sample, else it bounces at 1.0. Ignores the properties.
Player player1_1(const kv::SimbotProperties& properties);
// The opener of team 2: as player1_1 with the heading test "exactly pi" (3.141592653589793).
Player player2_1(const kv::SimbotProperties& properties);
// tolmarQuen(1.5), whatever the properties.
Player player1_2(const kv::SimbotProperties& properties);
// tolmarQuen(1.5), whatever the properties.
Player player2_2(const kv::SimbotProperties& properties);
// brek(1.0, properties).
Player player1_3(const kv::SimbotProperties& properties);
// brek(1.0, properties).
Player player2_3(const kv::SimbotProperties& properties);

// ---------------------------------------------------------------------------------------
// The ball-chasing player

// An endless cycle: 1.0 s spin (translational -v, rotational (wsMax + v) 2 / diameter),
// 2.0 s tolmarQuen(v), 10.0 s chase(v, p); then brek(-v, p). A phase change wins over a
// change inside the phase at the same sample.
Player brek(kv::Speed v, const kv::SimbotProperties& p);

// Chases the ball with chaser(v, p); at a stuck event continues as recover(v, p).
Player chase(kv::Speed v, const kv::SimbotProperties& p);

// Backs off for 2.5 s (translational -v, turning counter-clockwise at 0.3 rad/s, stuck
// flag ignored), then chase(v, p) afresh.
Player recover(kv::Speed v, const kv::SimbotProperties& p);

// One sample of the chase: turns towards the first ball at twice the heading error
// (radians per second) and drives at v clamped to [-wsMax, wsMax], scaled down linearly
// from full speed facing the ball to 0 facing away. Without a ball it drives straight.
kv::SimbotOutput chaser(kv::Speed v, const kv::SimbotProperties& p, const kv::SimbotInput& s);

} // namespace demo
