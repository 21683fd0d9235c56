// OrvekValtimor: the front end's public entry points, the soccer match and `runSim`.
//
// `playSoccer(team1, team2)` plays a match of two teams of kind-B robots on the soccer
// field (KvSoccerWorld.h) in a 600 by 600 window until the window is closed:
//
//   kv::playSoccer({player1_1, player1_2, player1_3}, {player2_1, player2_2, player2_3});
//
// The game is one signal function over the world simulation (`simWorldCore`, written
// `simWorld'` elsewhere) that alternates between two phases:
//   playing      the world runs; the first ball entering the east goal area (x >= 4.2 m,
//                -1 <= y <= 1) scores for team 1, the west one (x <= -4.2 m) for team 2;
//   celebrating  for five seconds the objects of the goal step stand still under the new
//                scores and the banner "G O O O O O A L ! ! !", and no console line is
//                written; then a new world starts from those objects with the first ball
//                back at the centre, every controller started afresh.
// A goal counts on the step at which the ball comes in, never at a phase's first step, so a
// phase that starts with the ball inside a goal scores only after it has left and come back.
//
// The teams are plain lists of controllers: the one at position i of team 1 drives robot
// i + 1, that of team 2 robot 11 + i; a robot without one brakes (`defaultController`).
// The functions that start robots take the teams as their first argument.
//
// `runSim(world, cA, cB)` runs any world (by default `defaultWorld`) in the same window,
// every kind-A robot driven by cA and every kind-B robot by cB, and shows the command line
// typed into the window (KvParser.h) in its top-left corner. The world ignores the typed
// commands and the pointer: it runs from its templates until the window is closed.
//
//   kv::runSim(std::nullopt, wanderer, wanderer);
//
// Sections: types; the entry point; controllers; goals; the game's phases; the picture and
// the console; forcing; the simulator entry.
#pragma once

#include "GfxEvent.h"
#include "GfxPicture.h"
#include "KvIO.h"
#include "KvObject.h"
#include "KvObjectTemplate.h"
#include "KvParser.h"
#include "KvSimulator.h"
#include "VelmEvent.h"
#include "VelmForceable.h"
#include "VelmSF.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// ---------------------------------------------------------------------------------------
// Types

// The controllers of one team, in robot-id order.
using Team = std::vector<SimbotController>;

// The two teams of a match: team 1 plays from the west, team 2 from the east.
struct Teams {
    Team team1;  // drives robots 1, 2, ...
    Team team2;  // drives robots 11, 12, ...
};

// What the score display shows.
struct ScoreBoard {
    int score1;                         // goals of team 1
    int score2;                         // goals of team 2
    std::optional<std::string> banner;  // the goal banner, while it is shown
    friend bool operator==(const ScoreBoard&, const ScoreBoard&) = default;
};

// One output sample of the game: the score display and the world output (objects and
// console lines) of the step.
using SoccerOutput = std::pair<ScoreBoard, WorldOutput>;

// What the game reads at every step: the window's event, which it ignores.
using GameInput = velm::Event<gfx::GraphicsEvent>;

// The scores (team 1, team 2).
using Scores = std::pair<int, int>;
// A goal: the new scores and the objects of the step at which it fell.
using GoalPayload = std::pair<Scores, std::vector<Object>>;
// The end of a celebration: the scores and the templates from which play resumes.
using RestartPayload = std::pair<Scores, std::vector<ObjectTemplate>>;

// The window's title.
inline constexpr const char* soccerTitle = "O R V E K / V A L T I M O R";
// The banner shown after a goal.
inline constexpr const char* goalBanner = "G O O O O O A L ! ! !";
// How long the banner stays, seconds of step time.
inline constexpr double celebrationTime = 5.0;
// Window redraws per second of step time.
inline constexpr double soccerFrameRate = 20.0;
// Window size, pixels.
inline constexpr int soccerWindowWidth = 600;
inline constexpr int soccerWindowHeight = 600;

// ---------------------------------------------------------------------------------------
// The entry point

// Plays the match in a window on $DISPLAY (":0.0" when unset) until the window is closed.
void playSoccer(const Team& team1, const Team& team2);

// ---------------------------------------------------------------------------------------
// Controllers

// The controller of the robot with these properties: by its id, the team-1 controller at
// position id - 1, else the team-2 controller at position id - 11, else defaultController.
// Team 1 is asked first, so a team 1 of more than ten controllers also drives ids 11 on.
velm::SF<SimbotInput, SimbotOutput> controllerForRobot(const Teams& teams, const SimbotProperties& properties);

// Brakes and never prints, at every step.
const velm::SF<SimbotInput, SimbotOutput>& defaultController();

// ---------------------------------------------------------------------------------------
// Goals: the first ball of the list only; a list without ball never scores

// The first ball lies in the east goal area: x >= 4.2 and -1.0 <= y <= 1.0 (metres).
bool eastGoalReached(const std::vector<Object>& objects);
// The first ball lies in the west goal area: x <= -4.2 and -1.0 <= y <= 1.0 (metres).
bool westGoalReached(const std::vector<Object>& objects);

// ---------------------------------------------------------------------------------------
// The game's phases

// Play from the templates with the scores s1 and s2 until a goal, then the celebration.
velm::SF<GameInput, SoccerOutput> soccerGame(const Teams& teams, const std::vector<ObjectTemplate>& templates, int s1,
                                             int s2);

// Five seconds of the same output: scores s1 and s2, the banner, the objects and no
// console lines; then play resumes from the objects with the ball at the centre.
velm::SF<GameInput, SoccerOutput> goalCelebration(const Teams& teams, int s1, int s2,
                                                  const std::vector<Object>& objects);

// soccerGame of the payload's templates with the first ball centred, and its scores.
velm::SF<GameInput, SoccerOutput> restartGame(const Teams& teams, const RestartPayload& payload);

// The templates with the first OTBall moved to (0.0, 0.0); everything else as it was.
std::vector<ObjectTemplate> centreBall(const std::vector<ObjectTemplate>& templates);

// ---------------------------------------------------------------------------------------
// The picture and the console

// Drawn in this order, each over the ones before: the fixed walls, team 2's score at pixel
// (580, 0), team 1's score at (0, 0), the banner at (230, 250) if shown, the objects.
gfx::Graphic soccerPicture(const SoccerOutput& output);

// The console lines of the world output in the second component; none when it printed
// nothing.
template <class First>
std::vector<std::string> worldConsoleLines(const std::pair<First, WorldOutput>& output)
{
    const velm::Event<ConsoleLines>& lines = output.second.second;
    return lines.occurs() ? lines.payload().get() : std::vector<std::string>{};
}

// ---------------------------------------------------------------------------------------
// Forcing

// Computes the scores, the banner, every object and every console line; returns output.
const SoccerOutput& forceSoccerOutput(const SoccerOutput& output);

// ---------------------------------------------------------------------------------------
// The simulator entry

// One output sample of runSim: the command-line text and the world output.
using RunSimOutput = std::pair<std::string, WorldOutput>;

// Where the command line is drawn: its top-left corner, pixels.
inline constexpr gfx::GPoint cmdLinePixel{0, 0};

// Runs the world (defaultWorld when none is given) in a window on $DISPLAY (":0.0" when
// unset) until the window is closed, kind-A robots driven by cA and kind-B robots by cB.
// Like playSoccer it ends the process when the window is gone (KvAnimate.h).
void runSim(const std::optional<std::vector<ObjectTemplate>>& world, const SimbotController& cA,
            const SimbotController& cB);

// runSim's system signal function: the window input parsed (parseWinInput), then its
// command-line text beside simLoop of the templates.
velm::SF<WindowInput, RunSimOutput> runSimSystem(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                              const SimbotController& cB);

// The world simulation of the templates (simWorld), its output without the snapshot event;
// the window input is not read.
velm::SF<SimInput, WorldOutput> simLoop(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                        const SimbotController& cB);

// Drawn in this order, each over the ones before: the fixed walls, the command-line text
// at cmdLinePixel, the objects.
gfx::Graphic runSimPicture(const RunSimOutput& output);

// Computes every character of the text, every object and every console line; returns output.
const RunSimOutput& forceRunSimOutput(const RunSimOutput& output);

// The world run when none is given: a kind-A simbot, id 1, at (-2.5, 0.0) facing east and
// a kind-B simbot, id 1, at (2.5, 0.0) facing west (heading -pi).
const std::vector<ObjectTemplate>& defaultWorld();

} // namespace kv

// A score board is computed completely with its banner's text.
template <>
struct velm::Forceable<kv::ScoreBoard> {
    static void force(const kv::ScoreBoard& board) { velm::force(board.banner); }
};
