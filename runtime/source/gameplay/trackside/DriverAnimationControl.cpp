// The drivers' line-up, grid-intro and podium animation.
#include "gameplay/trackside/DriverAnimationControl.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

namespace game {

// Plays the drivers' line-up, grid-intro and podium moves in answer to sequencer messages. Setting
// a mode drops the old mode's message handlers, rebuilds the table that maps places to kart
// indexes for the line-up or podium, and subscribes the new handlers. A handler checks the
// message, turns its slot into a kart, picks a move and sends it to that kart's animation
// component, logging what was sent. Race data comes through a small interface, which the second
// half of the code implements on top of the running game. Random draws can be seeded so that a
// sequence repeats.
const qevo::QeObjectTypeInfo DriverAnimationControlSystem::typeInfo("DriverAnimSys", "DriverAnimationControlSystem",
                                                                    &GameSubsystem::typeInfo);
const GameSubsystemPools DriverAnimationControlSystem::pools = {nullptr, 0};

namespace {

const char* const kTrackAnimation = "SEQUENCER_TRIGGER_TRACK_ANIMATION";
const char* const kSetPosition = "SEQUENCER_TRIGGER_SET_POSITION";
constexpr int32_t kLineUpExtraSlot = 9; // the line-up slot that also draws an extra move
constexpr int32_t kLineUpExtraMoves = 3;
constexpr int32_t kCelebrations = 4;
constexpr int32_t kScriptedCelebrations = 3; // drawn 1..3 by the scripted winner
constexpr int32_t kTeamWinnerSteps = 1;      // steps a team-mode winner continues
constexpr int32_t kWinnerSteps = 2;
constexpr int32_t kRunnerUpSteps = 4;
constexpr uint32_t kClockStep = 0x9E3779B8u;

// The podium places of the winner, second and third for each team mode (-1: none). With two
// teams the second team's winner stands at place 6 and there are no runners-up.
struct PodiumRoles {
    int32_t winner;
    int32_t second;
    int32_t third;
};
// Indexed by team mode. Places are numbered team after team, so {0, 4, 8} fits teams of four: the
// leaders of the second and third teams stand at places 4 and 8.
const PodiumRoles kRoles[] = {{0, 1, 2}, {0, -1, -1}, {0, 4, 8}, {0, 3, 6}, {0, 2, 4}};
constexpr int32_t kTwoTeamsSecondWinner = 6;

const PodiumRoles& rolesOf(int32_t teamMode)
{
    // A mode outside 0 to 4 uses the first row, the one with places 0, 1 and 2.
    return kRoles[teamMode >= 0 && teamMode <= 4 ? teamMode : 0];
}

bool isPlace(int32_t place)
{
    // Also used to check kart indexes, so the -1 of an empty table entry is rejected here.
    return place >= 0 && place < int32_t(DriverAnimationControlSystem::kPlaces);
}

// Places near the podium that play the near move instead of the crowd's.
bool isNearPlace(int32_t teamMode, int32_t place)
{
    if (teamMode == DriverAnimationControlSystem::eNoTeams)
        return place == 4 || place == 7 || place == 10;
    if (teamMode == DriverAnimationControlSystem::eTwoTeams)
        return place == 4 || place == 5 || place == 10 || place == 11;
    return false;
}

} // namespace

DriverAnimationControlSystem::DriverAnimationControlSystem()
{
    lineUpHandler.bind<DriverAnimationControlSystem, &DriverAnimationControlSystem::onLineUpAnimation>(this);
    gridIntroHandler.bind<DriverAnimationControlSystem, &DriverAnimationControlSystem::onGridIntroAnimation>(this);
    podiumAnimationHandler.bind<DriverAnimationControlSystem, &DriverAnimationControlSystem::onPodiumAnimation>(this);
    podiumPositionHandler.bind<DriverAnimationControlSystem, &DriverAnimationControlSystem::onPodiumPosition>(this);
    ResetAnimationIndex();
    // ResetAnimationIndex counts its calls, so the one above, which just fills the pool, is taken
    // back out of the count.
    indexResets = 0;
}

DriverAnimationControlSystem::~DriverAnimationControlSystem()
{
    // All four are cancelled whatever the mode, so that no handler stays subscribed after this
    // object is gone.
    lineUpHandler.cancel();
    gridIntroHandler.cancel();
    podiumAnimationHandler.cancel();
    podiumPositionHandler.cancel();
}

const qevo::QeObjectTypeInfo* DriverAnimationControlSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno DriverAnimationControlSystem::shutdown()
{
    unsubscribeMode();
    return qevo::QE_OK;
}

void DriverAnimationControlSystem::setMode(int32_t newMode)
{
    // Must run before mode changes, because unsubscribeMode decides by the old mode which handlers
    // to cancel. Setting the current mode again is allowed and rebuilds its table.
    if (mode != eOff)
        unsubscribeMode();
    mode = newMode;
    // The history keeps the first kModeHistory modes, while modeChanges goes on counting past it;
    // a reader has to limit its index.
    if (modeChanges < kModeHistory)
        modeHistory[modeChanges] = int8_t(newMode);
    ++modeChanges;
    subscribeMode();
}

void DriverAnimationControlSystem::unsubscribeMode()
{
    // Mirrors the switch in subscribeMode: a handler subscribed there has to be cancelled here for
    // the same mode.
    switch (mode) {
    case eLineUp: lineUpHandler.cancel(); break;
    case eGridIntro: gridIntroHandler.cancel(); break;
    case ePodium:
        podiumAnimationHandler.cancel();
        podiumPositionHandler.cancel();
        break;
    default: break;
    }
}

void DriverAnimationControlSystem::subscribeMode()
{
    GameMessageBus* bus = GameMessageBus::get();
    switch (mode) {
    case eLineUp:
        // The table is rebuilt before subscribing, so the first message already finds the karts of
        // this race. It is rebuilt even when there is no message bus.
        rebuildLineUp();
        if (bus != nullptr)
            bus->subscribe(kTrackAnimation, &lineUpHandler);
        break;
    case eGridIntro:
        if (bus != nullptr)
            bus->subscribe(kTrackAnimation, &gridIntroHandler);
        break;
    case ePodium:
        rebuildPodium();
        if (bus != nullptr) {
            bus->subscribe(kTrackAnimation, &podiumAnimationHandler);
            bus->subscribe(kSetPosition, &podiumPositionHandler);
        }
        break;
    default: break;
    }
}

DriverAnimationRace* DriverAnimationControlSystem::getRace()
{
    // A race view that was set explicitly takes precedence. Otherwise the member gameRace is
    // pointed at the owning game at each call, and the result is null when there is neither.
    if (race == nullptr && owner != nullptr) {
        gameRace.game = owner;
        return &gameRace;
    }
    return race;
}

void DriverAnimationControlSystem::rebuildLineUp()
{
    // Slots no kart claims stay empty rather than naming kart 0.
    for (int32_t& entry : lineUp)
        entry = -1;
    DriverAnimationRace* view = getRace();
    if (view == nullptr)
        return;
    // Inverts the race's answer from kart to slot into slot to kart: if kart 3 reports slot 5,
    // lineUp[5] becomes 3. Should two karts report one slot, the higher kart index stays.
    for (int32_t k = 0; k < int32_t(kPlaces); ++k) {
        const int32_t slot = view->getLineUpSlot(k);
        if (isPlace(slot))
            lineUp[slot] = k;
    }
}

void DriverAnimationControlSystem::rebuildPodium()
{
    for (int32_t& entry : podium)
        entry = -1;
    podiumCount = 0;
    DriverAnimationRace* view = getRace();
    if (view == nullptr)
        return;
    teamMode = view->getTeamMode();
    // The mode is brought into range before it is used to collect the karts and later to choose
    // the roles.
    if (teamMode < eNoTeams || teamMode > eSixTeams)
        teamMode = eNoTeams;
    podiumCount = view->collectPodiumKarts(teamMode, podium);
    if (podiumCount > kPlaces)
        podiumCount = kPlaces;
}

KartMorphemeComponent* DriverAnimationControlSystem::kartOf(int32_t kartIndex)
{
    DriverAnimationRace* view = getRace();
    // The common gate for the handlers: an empty table entry, a bad index or an absent race gives
    // null, so callers test this one result.
    return view != nullptr && isPlace(kartIndex) ? view->getKartAnimation(kartIndex) : nullptr;
}

uint32_t DriverAnimationControlSystem::clockMilliseconds()
{
    // Seeded, each call stands for a later moment; the step is even and large because the
    // generator ignores a seed's lowest bit and near seeds draw alike.
    return seeded ? seed + ++clockTicks * kClockStep : uint32_t(qevo::qeTimeMilliseconds());
}

qevo::QeRandom& DriverAnimationControlSystem::generator(Generator which)
{
    // Each generator is seeded at its first use. The grid-intro one gets a fixed seed here, but
    // takeAnimationIndex seeds it again before drawing; the others get the given seed plus their
    // own number, or the clock when no seed was given.
    if (!generatorSeeded[which]) {
        generators[which].seed(which == eGenGridIntro ? kGridIntroSeed : seeded ? seed + which : clockMilliseconds());
        generatorSeeded[which] = true;
    }
    return generators[which];
}

void DriverAnimationControlSystem::seedRandom(uint32_t newSeed)
{
    seeded = true;
    seed = newSeed;
    clockTicks = 0;
    // Clearing the flags makes each generator seed itself again at its next use, so the same seed
    // and the same calls repeat the same draws.
    for (bool& flag : generatorSeeded)
        flag = false;
}

void DriverAnimationControlSystem::record(int32_t kartIndex, Action action, uint32_t request, uint32_t parameter, float value)
{
    // Full: the oldest (the start sequence) stay and the rest are only counted.
    if (logCount < kLogSize)
        log[logCount] = LogEntry{int8_t(mode), int8_t(kartIndex), uint8_t(action), uint8_t(request), uint8_t(parameter), value};
    // Keeps rising after the log is full, so it can exceed kLogSize and must be limited before it
    // is used to walk the log.
    ++logCount;
}

void DriverAnimationControlSystem::setAndRequest(int32_t kartIndex, uint32_t request, uint32_t parameter, int32_t value)
{
    // Nothing is logged for a kart that cannot be found, so the log shows what was really sent.
    if (KartMorphemeComponent* kart = kartOf(kartIndex)) {
        kart->setDriverParameterAndSendRequest(request, parameter, value);
        record(kartIndex, eSetAndRequest, request, parameter, float(value));
    }
}

void DriverAnimationControlSystem::setParameter(int32_t kartIndex, uint32_t parameter, float value)
{
    if (KartMorphemeComponent* kart = kartOf(kartIndex)) {
        kart->setDriverControlParameter(parameter, value);
        record(kartIndex, eParameter, 0, parameter, value);
    }
}

void DriverAnimationControlSystem::onLineUpAnimation(const GameMessageHeader* header)
{
    const auto* message = messageAs<SequencerTrackAnimationMessage>(header);
    if (message == nullptr || !isPlace(message->slot))
        return;
    // An unclaimed slot gives -1, which kartOf turns into null, so the message is dropped.
    const int32_t kartIndex = lineUp[message->slot];
    if (kartOf(kartIndex) == nullptr)
        return;
    // The extra move, 0 to 2, is set before the request below so that it is in place when the
    // request arrives.
    if (message->slot == kLineUpExtraSlot)
        setParameter(kartIndex, eParLineUpExtra, float(generator(eGenLineUp).rangeInt(0, kLineUpExtraMoves)));
    setAndRequest(kartIndex, eReqLineUp, eParLineUp, message->animationId);
}

void DriverAnimationControlSystem::ResetAnimationIndex()
{
    // An entry holds its own index while that move is free and -1 once it has been taken.
    for (uint32_t i = 0; i < kAnimationValues; ++i)
        pool[i] = int32_t(i);
    ++indexResets;
}

// Draws moves without repeats: a taken entry is not handed out again until the pool is refilled.
int32_t DriverAnimationControlSystem::takeAnimationIndex()
{
    bool anyFree = false;
    for (int32_t entry : pool)
        anyFree = anyFree || entry != -1;
    if (!anyFree) {
        // More intro messages than moves without a reset: start a fresh round rather than search
        // an empty pool for ever.
        const uint32_t resets = indexResets;
        ResetAnimationIndex();
        // Refilling an empty pool here is not counted as a reset, so the counter covers outside
        // calls alone.
        indexResets = resets;
    }
    qevo::QeRandom& random = generator(eGenGridIntro);
    random.seed(clockMilliseconds());
    int32_t i = random.rangeInt(0, int32_t(kAnimationValues));
    // Steps on from a taken entry and wraps at the end: starting at 2 with entries 2 and 3 taken,
    // entry 4 is tried next. It ends because the refill above guarantees a free entry.
    while (pool[i] == -1)
        i = (i + 1) % int32_t(kAnimationValues);
    const int32_t value = pool[i];
    pool[i] = -1;
    return value;
}

void DriverAnimationControlSystem::onGridIntroAnimation(const GameMessageHeader* header)
{
    // The race flow sends the slot alone; the sequencer the whole record.
    struct SlotOnly {
        GameMessageHeader header;
        int32_t slot;
    };
    const auto* message = messageAs<SlotOnly>(header);
    // The slot is used directly as the kart index here, with no table in between. The check comes
    // before the draw below, so a message for an absent kart does not use up a move.
    if (message == nullptr || kartOf(message->slot) == nullptr)
        return;
    setAndRequest(message->slot, eReqGridIntro, eParGridIntro, takeAnimationIndex());
}

int32_t DriverAnimationControlSystem::drawCelebration(int32_t min, int32_t max)
{
    // Both bounds can be drawn. rangeInt leaves out its upper bound, hence the + 1: a range of 2
    // to 5 calls rangeInt(2, 6). An empty or reversed range gives min without touching the
    // generator.
    return max > min ? generator(eGenPodiumValue).rangeInt(min, max + 1) : min;
}

void DriverAnimationControlSystem::onPodiumAnimation(const GameMessageHeader* header)
{
    const auto* message = messageAs<SequencerTrackAnimationMessage>(header);
    if (message == nullptr || !isPlace(message->slot))
        return;
    const int32_t place = message->slot;
    const int32_t kartIndex = podium[place];
    if (kartOf(kartIndex) == nullptr)
        return;
    // An animation id of -1 asks for a draw from the message's own range; any other id is used as
    // it is.
    const int32_t value =
        message->animationId == -1 ? drawCelebration(message->randomMin, message->randomMax) : message->animationId;
    // Drawn by whichever podium message comes first and then kept, so the winner and the two
    // runners-up are told the same celebration in any order of messages.
    if (celebration == -1)
        celebration = generator(eGenCelebration).rangeInt(0, kCelebrations);
    playPodiumPlace(place, kartIndex, value);
}

// The kart index must already have passed kartOf, as onPodiumAnimation ensures: the two-team and
// six-team branches use the component without testing it.
void DriverAnimationControlSystem::playPodiumPlace(int32_t place, int32_t kartIndex, int32_t value)
{
    const PodiumRoles& roles = rolesOf(teamMode);
    if (teamMode == eTwoTeams) {
        KartMorphemeComponent* kart = kartOf(kartIndex);
        if (place == roles.winner || place == kTwoTeamsSecondWinner) {
            const uint32_t request = place == roles.winner ? eReqTeamWinnerFirst : eReqTeamWinnerSecond;
            // The two team winners get a bare request with no move number, so value and
            // celebration play no part for them.
            kart->sendDriverSlotRequest(request, true);
            record(kartIndex, eRequest, request, 0, 1.0f);
        } else {
            setAndRequest(kartIndex, isNearPlace(teamMode, place) ? eReqPodiumNear : eReqPodiumOther, eParPodiumOther, value);
        }
        return;
    }
    if (place == roles.winner) {
        setAndRequest(kartIndex, eReqWinner, eParWinner, celebration);
    } else if (place == roles.second) {
        // The runner-up is told which celebration the winner plays before its own request is sent,
        // so the parameter is set when the move starts.
        setParameter(kartIndex, eParSecondFollows, float(celebration));
        setAndRequest(kartIndex, eReqSecond, eParSecond, value);
    } else if (place == roles.third) {
        setParameter(kartIndex, eParThirdFollows, float(celebration));
        setAndRequest(kartIndex, eReqThird, eParThird, value);
    } else if (isNearPlace(teamMode, place)) {
        setAndRequest(kartIndex, eReqPodiumNear, eParPodiumOther, value);
    } else if (teamMode == eSixTeams) {
        kartOf(kartIndex)->setRandomDriverParameterAndSendRequest(eReqPodiumOther, eParPodiumOther, value);
        // Logged as an action of its own, to tell it apart from the plain parameter and request
        // pair.
        record(kartIndex, eRandomAndRequest, eReqPodiumOther, eParPodiumOther, float(value));
    } else {
        setAndRequest(kartIndex, eReqPodiumOther, eParPodiumOther, value);
    }
}

void DriverAnimationControlSystem::onPodiumPosition(const GameMessageHeader* header)
{
    const auto* message = messageAs<SequencerSetPositionMessage>(header);
    if (message == nullptr || !isPlace(message->place))
        return;
    const int32_t kartIndex = podium[message->place];
    if (KartMorphemeComponent* kart = kartOf(kartIndex)) {
        kart->placeDriverAt(message->placement);
        // A log entry has no room for the placement, so the place number is stored as the value.
        record(kartIndex, ePlace, 0, 0, float(message->place));
        if (DriverAnimationRace* view = getRace())
            view->resetPodiumDisplay(kartIndex);
    }
}

// Returns false while the place has further steps to play and true once it is done. A step of -1
// is done at once, after the time has been stored.
bool DriverAnimationControlSystem::animateStep(float time, int32_t place, KartMorphemeComponent*, int32_t step)
{
    podiumStepTime = time;
    if (step == -1)
        return true;
    const PodiumRoles& roles = rolesOf(teamMode);
    if (teamMode == eTwoTeams && (place == roles.winner || place == kTwoTeamsSecondWinner))
        return step >= kTeamWinnerSteps;
    if (place == roles.winner) {
        // The move is drawn once, at step 0, and reused by the later steps of the winner.
        if (step == 0)
            celebration = generator(eGenStep).rangeInt(1, kScriptedCelebrations + 1);
        DriverAnimationRace* view = getRace();
        const int32_t followers[2][2] = {{roles.second, int32_t(eParSecondFollows)}, {roles.third, int32_t(eParThirdFollows)}};
        for (const auto& follower : followers) {
            // Roles of -1 have no follower, as in the two-team row.
            if (!isPlace(follower[0]) || view == nullptr)
                continue;
            const int32_t kartIndex = podium[follower[0]];
            // Followers that run their own podium script are left alone. The draw here starts at 1
            // and the parameter at 0, so a celebration of 3 is sent as 2.
            if (kartOf(kartIndex) != nullptr && !view->isScriptedPodium(kartIndex))
                setParameter(kartIndex, uint32_t(follower[1]), float(celebration - 1));
        }
        return step >= kWinnerSteps;
    }
    // Steps 0 to 3 continue and step 4 ends the sequence.
    if (place == roles.second || place == roles.third)
        return step >= kRunnerUpSteps;
    // The remaining places go by time instead of steps and end once it has passed
    // kPodiumExtrasTime.
    return podiumStepTime > kPodiumExtrasTime;
}

namespace {

const Player* playerOfKart(GameModule* game, int32_t kartIndex)
{
    KartModule* karts = game != nullptr ? game->findSystem<KartModule>() : nullptr;
    const Kart* kart = karts != nullptr && isPlace(kartIndex) ? karts->getKart(uint32_t(kartIndex)) : nullptr;
    return kart != nullptr ? kart->getPlayer() : nullptr;
}

int32_t kartIndexOf(GameModule* game, const Player* player)
{
    KartModule* karts = game != nullptr ? game->findSystem<KartModule>() : nullptr;
    if (karts == nullptr || player == nullptr || player->getKart() == nullptr)
        return -1;
    const uint32_t index = karts->indexOfKart(player->getKart());
    // An index outside the places, for instance of a kart the module does not list, becomes -1,
    // the mark of an empty place.
    return index < DriverAnimationRace::kPlaces ? int32_t(index) : -1;
}

} // namespace

KartMorphemeComponent* GameDriverAnimationRace::getKartAnimation(int32_t kartIndex)
{
    KartModule* karts = game != nullptr ? game->findSystem<KartModule>() : nullptr;
    Kart* kart = karts != nullptr && isPlace(kartIndex) ? karts->getKart(uint32_t(kartIndex)) : nullptr;
    // A kart without a player counts as absent, so no move is sent to it.
    return kart != nullptr && kart->getPlayer() != nullptr ? kart->skinComponent : nullptr;
}

int32_t GameDriverAnimationRace::getLineUpSlot(int32_t kartIndex)
{
    const Player* player = playerOfKart(game, kartIndex);
    // Without race data the slot is -1, which rebuildLineUp ignores.
    return player != nullptr && player->raceData != nullptr ? player->raceData->finalPosition : -1;
}

int32_t GameDriverAnimationRace::getTeamMode()
{
    const RaceManagerSystem* manager = game != nullptr ? game->getRaceManager() : nullptr;
    return manager != nullptr ? manager->teamMode : 0;
}

uint32_t GameDriverAnimationRace::collectPodiumKarts(int32_t teamMode, int32_t karts[kPlaces])
{
    const RaceManagerSystem* manager = game != nullptr ? game->getRaceManager() : nullptr;
    if (manager == nullptr)
        return 0;
    // Final results are used as soon as there is at least one; until then the current results
    // stand in.
    const bool final = manager->finalResultCount > 0;
    const Player* const* results = final ? manager->finalResults : manager->results;
    const uint32_t resultCount = final ? manager->finalResultCount : manager->resultCount;
    uint32_t count = 0;
    if (teamMode == DriverAnimationControlSystem::eNoTeams) {
        // A result whose kart cannot be found still takes its place, as -1, so the drivers behind
        // it do not move up.
        for (uint32_t i = 0; i < resultCount && count < kPlaces; ++i)
            karts[count++] = kartIndexOf(game, results[i]);
        return count;
    }
    // Teams best score first (the lower index on a tie), each with up to six members in
    // finishing order.
    RaceSystemTeam* teams = game->findSystem<RaceSystemTeam>();
    const uint32_t teamCount = RaceSystemTeam::mapTeamModeRace(teamMode);
    uint32_t order[RaceSystemTeam::kTeamCount];
    for (uint32_t t = 0; t < teamCount; ++t)
        order[t] = t;
    // An insertion sort of team indexes by falling score. The strict comparison keeps equal teams
    // in index order: scores 10, 30, 30 give the order 1, 2, 0. Without the team system the order
    // stays by index.
    for (uint32_t a = 1; a < teamCount && teams != nullptr; ++a) {
        for (uint32_t b = a; b > 0 && teams->getTeam(order[b])->score > teams->getTeam(order[b - 1])->score; --b) {
            const uint32_t swap = order[b];
            order[b] = order[b - 1];
            order[b - 1] = swap;
        }
    }
    constexpr uint32_t kMembers = 6;
    // Places are filled without gaps, one team after another. With six members in the best team,
    // the next team's first kart lands at place 6, the one kTwoTeamsSecondWinner names.
    for (uint32_t t = 0; t < teamCount; ++t) {
        uint32_t members = 0;
        for (uint32_t i = 0; i < resultCount && members < kMembers && count < kPlaces; ++i) {
            const Player* player = results[i];
            if (player != nullptr && player->raceData != nullptr && player->raceData->teamIndex == int32_t(order[t])) {
                karts[count++] = kartIndexOf(game, player);
                ++members;
            }
        }
    }
    return count;
}

void GameDriverAnimationRace::resetPodiumDisplay(int32_t kartIndex)
{
    KartModule* karts = game != nullptr ? game->findSystem<KartModule>() : nullptr;
    if (Kart* kart = karts != nullptr && isPlace(kartIndex) ? karts->getKart(uint32_t(kartIndex)) : nullptr)
        kart->resetPodiumDisplay();
}

bool GameDriverAnimationRace::isScriptedPodium(int32_t kartIndex)
{
    const Player* player = playerOfKart(game, kartIndex);
    // A kart without a player counts as not scripted, so animateStep may still set its parameter.
    return player != nullptr && player->scriptedPodium != 0;
}

} // namespace game
