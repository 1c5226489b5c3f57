// The neutral answers of the unlock monitors' race view and the game's answers from its systems.
#include "gameplay/players/unlocks/UnlockRaceView.h"

#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/component/Kart.h"

#include <cmath>

namespace game {

UnlockRaceView::~UnlockRaceView() = default;

// Null here means the kart has no known driver, so a monitor has to test the result before using
// it.
Player* UnlockRaceView::driverOf(const Kart*) const { return nullptr; }
// Place 0 is the leader, so the neutral answer has to be -1; a default of 0 would report every
// kart as leading.
int32_t UnlockRaceView::racePosition(const Kart*) const { return -1; }
float UnlockRaceView::trackDistance(const Kart*) const { return 0.0f; }
float UnlockRaceView::speed(const Kart*) const { return 0.0f; }
uint32_t UnlockRaceView::activeBoost(const Kart*) const { return 0; }
float UnlockRaceView::distanceBetween(const Kart*, const Kart*) const { return 0.0f; }
uint8_t UnlockRaceView::stateByte(const Kart*) const { return 0; }
bool UnlockRaceView::excludedThisFrame(const Kart*) const { return false; }
int32_t UnlockRaceView::hitCounter(const Kart*) const { return 0; }
int32_t UnlockRaceView::hitModeWord(const Kart*) const { return 0; }
int32_t UnlockRaceView::finishValue(const Kart*) const { return 0; }
bool UnlockRaceView::finishFlag(const Kart*, uint32_t) const { return false; }
uint32_t UnlockRaceView::damageWord(const Kart*) const { return 0; }
float UnlockRaceView::raceTime() const { return 0.0f; }
int32_t UnlockRaceView::raceMode() const { return 0; }
int32_t UnlockRaceView::teamMode() const { return 0; }
int32_t UnlockRaceView::raceFlowState() const { return 0; }
int32_t UnlockRaceView::kartClass() const { return 0; }
// 2 stands for offline. A default of 0 would claim that this machine is the host.
int32_t UnlockRaceView::networkRole() const { return 2; }
uint32_t UnlockRaceView::localPlayerCount() const { return 1; }
bool UnlockRaceView::isHudVisible() const { return false; }
uint32_t UnlockRaceView::finisherCount() const { return 0; }
// The neutral answer leaves the finish time unwritten, so a caller may read it only after a
// non-null result.
const Player* UnlockRaceView::finisher(uint32_t, float*) const { return nullptr; }
int32_t UnlockRaceView::teamOf(const Player*) const { return -1; }
int32_t UnlockRaceView::currentEventIndex() const { return -1; }
bool UnlockRaceView::isTimeTrialEvent() const { return false; }
const Player* UnlockRaceView::primaryLocalPlayer() const { return nullptr; }
const Player* UnlockRaceView::winningStreak(uint32_t* wins) const
{
    // The count is written even though no player is returned, so a caller that reads it without
    // testing the result sees 0 and not an uninitialised value. A null pointer skips the write.
    if (wins != nullptr)
        *wins = 0;
    return nullptr;
}
// Kart indices run from 0 to 11, so 12 is the first value that cannot name a kart.
int32_t UnlockRaceView::cornersCommonOwner() const { return 12; }
uint32_t UnlockRaceView::routeTotal(int32_t) const { return 0; }
int32_t UnlockRaceView::raceStateWord(const Player*) const { return 0; }
// On false the distance stays unwritten, so it has no meaning unless the call returns true.
bool UnlockRaceView::safetyCarLead(const Kart*, float*) const { return false; }
bool UnlockRaceView::trapNear(const float*, bool (*)(const void*, float), const void*) const { return false; }
const Kart* UnlockRaceView::pickupPartner(const void*) const { return nullptr; }
uint32_t UnlockRaceView::championshipsFinished(const Player*, int32_t, bool* stored) const
{
    // Cleared explicitly, because a return of 0 alone does not tell the caller whether this
    // championship has a result.
    if (stored != nullptr)
        *stored = false;
    return 0;
}

// ---- The game's view.

Player* GameUnlockRaceView::driverOf(const Kart* kart) const
{
    // The kart is dereferenced without a test, here and in the other kart queries, so the
    // interface's rule that a kart is never null is a precondition.
    return kart->getPlayer();
}

int32_t GameUnlockRaceView::racePosition(const Kart* kart) const
{
    return int32_t(kart->positionTracker.position);
}

float GameUnlockRaceView::trackDistance(const Kart* kart) const
{
    return kart->positionTracker.raceDistance;
}

float GameUnlockRaceView::speed(const Kart* kart) const
{
    // The sign is dropped, so a kart reversing at -10 m/s reports 10 and speed thresholds work in
    // both directions.
    return std::fabs(kart->getSpeed());
}

uint32_t GameUnlockRaceView::activeBoost(const Kart* kart) const
{
    // The remaining time decides, not the kind: a kind still set once the time has run out reads
    // as 0, no boost.
    return kart->boostRemaining > 0.0f ? kart->boostKind : 0;
}

float GameUnlockRaceView::distanceBetween(const Kart* a, const Kart* b) const
{
    qevo::QeMatrix4 ma;
    qevo::QeMatrix4 mb;
    a->getBodyTransform(&ma);
    b->getBodyTransform(&mb);
    // Row 3 of each body transform holds its translation. Offsets of 3, 0 and 4 m give sqrt(9 + 0
    // + 16) = 5 m, a straight line through the world and not a distance along the track.
    const float dx = ma.row[3].x - mb.row[3].x;
    const float dy = ma.row[3].y - mb.row[3].y;
    const float dz = ma.row[3].z - mb.row[3].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float GameUnlockRaceView::raceTime() const
{
    const RaceFlowSystem* flow = game != nullptr ? game->getRaceFlowSystem() : nullptr;
    // A missing game module or race flow reads as time 0, the same as a race that has just
    // started.
    return flow != nullptr ? flow->getRaceTime() : 0.0f;
}

int32_t GameUnlockRaceView::raceMode() const
{
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    // Without a race manager the answer is 9, no mode. This differs from the base class, whose 0
    // is a real mode and would match mode tests.
    return race != nullptr ? race->raceMode : 9;
}

int32_t GameUnlockRaceView::teamMode() const
{
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    return race != nullptr ? race->teamMode : 0;
}

int32_t GameUnlockRaceView::raceFlowState() const
{
    const RaceFlowSystem* flow = game != nullptr ? game->getRaceFlowSystem() : nullptr;
    return flow != nullptr ? int32_t(flow->getState()) : 0;
}

int32_t GameUnlockRaceView::networkRole() const
{
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    // Without a race manager the machine counts as offline, as in the base class.
    return race != nullptr ? race->getNetworkRole() : 2;
}

uint32_t GameUnlockRaceView::localPlayerCount() const
{
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    // Only players of the profile type count. Without a player system the answer is 0, where the
    // base class says 1.
    return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
}

uint32_t GameUnlockRaceView::finisherCount() const
{
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    return race != nullptr ? race->resultCount : 0;
}

const Player* GameUnlockRaceView::finisher(uint32_t place, float* finishTime) const
{
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    // The place is checked against the table size as well as the result count, so a count larger
    // than the table cannot cause a read past its end. This early return leaves finishTime
    // unwritten.
    if (race == nullptr || place >= race->resultCount || place >= RaceManagerSystem::kPlayerCount)
        return nullptr;
    const Player* player = race->results[place];
    // A result slot may be null or its player may lack race data; the time is then 0, so 0 does
    // not prove a finish at the start.
    if (finishTime != nullptr)
        *finishTime = player != nullptr && player->raceData != nullptr ? player->raceData->finishTime : 0.0f;
    return player;
}

const Player* GameUnlockRaceView::primaryLocalPlayer() const
{
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return players != nullptr ? players->mainLocalPlayer : nullptr;
}

int32_t GameUnlockRaceView::teamOf(const Player* player) const
{
    // Team 0 is a possible index, so a missing player or missing race data has to give -1.
    return player != nullptr && player->raceData != nullptr ? player->raceData->teamIndex : -1;
}

} // namespace game
