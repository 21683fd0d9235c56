#include "OrvekValtimor.h"

#include "KvAnimate.h"
#include "KvRenderFixedWalls.h"
#include "KvRenderObject.h"
#include "KvSoccerWorld.h"
#include "VelmComposition.h"
#include "VelmEventSources.h"
#include "VelmSwitches.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kv {

namespace {

// The pixels of the texts.
constexpr gfx::GPoint score1Pixel{0, 0};
constexpr gfx::GPoint score2Pixel{580, 0};
constexpr gfx::GPoint bannerPixel{230, 250};

// Where a goal area ends, metres: a ball at or beyond this x scores (at or below its
// negative for the west goal), if its y lies within the mouth.
constexpr double goalLineX = 4.2;
constexpr double goalMouthY = 1.0;

// The score after one more goal. Scores are machine integers: past the largest one the
// count wraps round to the smallest instead of overflowing.
int oneMore(int score) { return static_cast<int>(static_cast<unsigned>(score) + 1u); }

// The first ball of the list, or none.
const ObjBall* firstBall(const std::vector<Object>& objects)
{
    for (const Object& o : objects)
        if (const auto* ball = std::get_if<ObjBall>(&o))
            return ball;
    return nullptr;
}

// Whether the first ball lies in a goal whose line is passed when `beyondLine(x)` holds.
template <class BeyondLine>
bool goalReached(const std::vector<Object>& objects, BeyondLine beyondLine)
{
    const ObjBall* ball = firstBall(objects);
    if (ball == nullptr)
        return false;
    const double x = velm::point2X(ball->objPos);
    const double y = velm::point2Y(ball->objPos);
    return beyondLine(x) && y >= -goalMouthY && y <= goalMouthY;
}

// (west goal reached, east goal reached).
using GoalAreas = std::pair<bool, bool>;
// (west goal event, east goal event), each carrying the scores after that goal.
using GoalEdges = std::pair<velm::Event<Scores>, velm::Event<Scores>>;

// Which goal areas the first ball of the world's objects lies in.
velm::SF<WorldOutput, GoalAreas> goalAreas()
{
    return velm::arr([](const WorldOutput& world) {
        return GoalAreas(westGoalReached(world.first), eastGoalReached(world.first));
    });
}

// The playing phase's output (scores s1 and s2, no banner, the world output) and its goal
// event: the west goal's if it occurs, else the east goal's, with the objects of the step.
velm::SF<std::pair<WorldOutput, GoalEdges>, std::pair<SoccerOutput, velm::Event<GoalPayload>>> playingOutput(int s1,
                                                                                                        int s2)
{
    using In = std::pair<WorldOutput, GoalEdges>;
    return velm::arr([board = ScoreBoard{s1, s2, std::nullopt}](const In& in) {
        const auto& [world, edges] = in;
        const velm::Event<Scores> goal = velm::merge(edges.first, edges.second);
        velm::Event<GoalPayload> payload;
        if (goal.occurs())
            payload = velm::attach(goal, world.first);
        return std::pair(SoccerOutput(board, world), std::move(payload));
    });
}

} // namespace

// ---------------------------------------------------------------------------------------
// The entry point

void playSoccer(const Team& team1, const Team& team2)
{
    animate<SoccerOutput>(forceSoccerOutput, soccerFrameRate, soccerTitle, soccerWindowWidth, soccerWindowHeight,
                          soccerPicture, worldConsoleLines<ScoreBoard>, soccerGame(Teams{team1, team2}, soccerWorld(), 0, 0));
}

// ---------------------------------------------------------------------------------------
// Controllers

velm::SF<SimbotInput, SimbotOutput> controllerForRobot(const Teams& teams, const SimbotProperties& properties)
{
    const RobotId id = properties.spRId;
    if (id >= 1 && static_cast<std::size_t>(id) <= teams.team1.size())
        return teams.team1[static_cast<std::size_t>(id - 1)](properties);
    if (id >= 11 && static_cast<std::size_t>(id - 10) <= teams.team2.size())
        return teams.team2[static_cast<std::size_t>(id - 11)](properties);
    return defaultController();
}

const velm::SF<SimbotInput, SimbotOutput>& defaultController()
{
    static const auto braking = velm::constant<SimbotInput>(SimbotOutput{DMBrake{}, velm::NoEvent});
    return braking;
}

// ---------------------------------------------------------------------------------------
// Goals

bool eastGoalReached(const std::vector<Object>& objects)
{
    return goalReached(objects, [](double x) { return x >= goalLineX; });
}

bool westGoalReached(const std::vector<Object>& objects)
{
    return goalReached(objects, [](double x) { return x <= -goalLineX; });
}

// ---------------------------------------------------------------------------------------
// The game's phases

velm::SF<GameInput, SoccerOutput> soccerGame(const Teams& teams, const std::vector<ObjectTemplate>& templates, int s1,
                                             int s2)
{
    // The world never reads its input: the window's events end there. Kind-A robots
    // have no team and brake.
    const SimbotController kindA = [](const SimbotProperties&) { return defaultController(); };
    const SimbotController kindB = [teams](const SimbotProperties& sp) { return controllerForRobot(teams, sp); };
    const auto world = simWorldCore<GameInput>(templates, kindA, kindB);

    const auto goalEdges = velm::parallelSplit(velm::edgeTag(Scores(s1, oneMore(s2))),    // west: team 2 scores
                                               velm::edgeTag(Scores(oneMore(s1), s2)));   // east: team 1 scores
    const auto detected = velm::fanout(velm::identity<WorldOutput>(), velm::andThen(goalAreas(), goalEdges));
    const auto playing = velm::andThen(world, velm::andThen(detected, playingOutput(s1, s2)));

    return velm::switchSF(playing, [teams](const GoalPayload& goal) {
        return goalCelebration(teams, goal.first.first, goal.first.second, goal.second);
    });
}

velm::SF<GameInput, SoccerOutput> goalCelebration(const Teams& teams, int s1, int s2,
                                                  const std::vector<Object>& objects)
{
    const SoccerOutput frozen{ScoreBoard{s1, s2, std::string(goalBanner)}, WorldOutput{objects, velm::NoEvent}};
    std::vector<ObjectTemplate> templates;
    templates.reserve(objects.size());
    std::transform(objects.begin(), objects.end(), std::back_inserter(templates), objectToOT);

    const auto celebrating = velm::fanout(velm::constant<GameInput>(frozen),
                                          velm::after<GameInput>(celebrationTime, RestartPayload(Scores(s1, s2), templates)));
    return velm::switchSF(celebrating, [teams](const RestartPayload& restart) { return restartGame(teams, restart); });
}

velm::SF<GameInput, SoccerOutput> restartGame(const Teams& teams, const RestartPayload& payload)
{
    return soccerGame(teams, centreBall(payload.second), payload.first.first, payload.first.second);
}

std::vector<ObjectTemplate> centreBall(const std::vector<ObjectTemplate>& templates)
{
    std::vector<ObjectTemplate> centred = templates;
    const auto ball = std::find_if(centred.begin(), centred.end(),
                                   [](const ObjectTemplate& t) { return std::holds_alternative<OTBall>(t); });
    if (ball != centred.end())
        *ball = OTBall{Position2(0.0, 0.0)};
    return centred;
}

// ---------------------------------------------------------------------------------------
// The picture

gfx::Graphic soccerPicture(const SoccerOutput& output)
{
    const auto& [board, world] = output;
    // overGraphics puts its first element on top: the part drawn last goes first.
    return gfx::overGraphics({
        renderObjects(world.first),
        board.banner ? gfx::text(bannerPixel, *board.banner) : gfx::emptyGraphic(),
        gfx::text(score1Pixel, std::to_string(board.score1)),
        gfx::text(score2Pixel, std::to_string(board.score2)),
        fixedWalls(),
    });
}

// ---------------------------------------------------------------------------------------
// Forcing

const SoccerOutput& forceSoccerOutput(const SoccerOutput& output) { return velm::force(output); }

// ---------------------------------------------------------------------------------------
// The simulator entry

void runSim(const std::optional<std::vector<ObjectTemplate>>& world, const SimbotController& cA,
            const SimbotController& cB)
{
    animate<RunSimOutput>(forceRunSimOutput, soccerFrameRate, soccerTitle, soccerWindowWidth, soccerWindowHeight,
                          runSimPicture, worldConsoleLines<std::string>,
                          runSimSystem(world ? *world : defaultWorld(), cA, cB));
}

velm::SF<WindowInput, RunSimOutput> runSimSystem(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                              const SimbotController& cB)
{
    return velm::andThen(parseWinInput(), velm::fanout(cmdString(), simLoop(templates, cA, cB)));
}

velm::SF<SimInput, WorldOutput> simLoop(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                        const SimbotController& cB)
{
    // The snapshot, which never occurs, is dropped.
    return velm::andThen(simWorld<SimInput>(templates, cA, cB),
                         velm::arr([](const std::pair<WorldOutput, Snapshot>& out) { return out.first; }));
}

gfx::Graphic runSimPicture(const RunSimOutput& output)
{
    const auto& [text, world] = output;
    // overGraphics puts its first element on top: the part drawn last goes first.
    return gfx::overGraphics({renderObjects(world.first), gfx::text(cmdLinePixel, text), fixedWalls()});
}

const RunSimOutput& forceRunSimOutput(const RunSimOutput& output) { return velm::force(output); }

const std::vector<ObjectTemplate>& defaultWorld()
{
    static const std::vector<ObjectTemplate> world = {
        OTSimbotA{1, Position2(-2.5, 0.0), 0.0},
        OTSimbotB{1, Position2(2.5, 0.0), -orvek::pi},
    };
    return world;
}

} // namespace kv
