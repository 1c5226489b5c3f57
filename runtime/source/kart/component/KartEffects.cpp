// The sound block: its events go to the game's services.
#include "kart/component/KartEffects.h"

#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

#include <cmath>

namespace game {
namespace {

// Event and game-parameter ids of the project's banks (djb2 of the lower-cased names).
enum : uint32_t {
    kEventEngineStart = 0x26c709a8u,   // "engine_start"
    kEventEngineLoop = 0x10acc894u,    // "engine_loop"
    kEventEngineStop = 0x10b0b480u,    // "engine_stop"
    kEventKartCollision = 0x9764ec02u, // "kart_collision"
    kParameterRpm = 0x0b88a6b4u,       // "rpm": the loop's pitch, revs over the limit (0-1)
    kParameterSpeed = 0x105f2796u,     // "speed": the engine group's level, speed fraction (0-1)
};

// Entry roles of the sound table that the banks have events for.
enum : uint32_t {
    kEntryEngineLoop = 0,
    kEntryEngineStop = 1,
    kEntryCollision = 3,
    kEntryCollisionAlso = 4, // shares entry 3's event
    kEntryEngineStartLocal = 6,
    kEntryEngineStartRemote = 8,
    kEntryEngineLoopPlayer0 = 10, // 10, 12, 14, 16: loops of local players 0-3; 11-17 odd: stops
    kEntryEngineLoopRemote = 18,
    kEntryEngineStopRemote = 19,
    kEntryCollisionSpecial = 74,
};

struct EntryTable {
    uint32_t ids[KartAudio::kEntries];
};

constexpr EntryTable makeEntryTable()
{
    EntryTable table = {};
    table.ids[kEntryEngineLoop] = kEventEngineLoop;
    table.ids[kEntryEngineStop] = kEventEngineStop;
    table.ids[kEntryCollision] = kEventKartCollision;
    table.ids[kEntryCollisionAlso] = kEventKartCollision;
    table.ids[kEntryEngineStartLocal] = kEventEngineStart;
    table.ids[kEntryEngineStartRemote] = kEventEngineStart;
    for (uint32_t player = 0; player < 4; ++player) {
        table.ids[kEntryEngineLoopPlayer0 + 2 * player] = kEventEngineLoop;
        table.ids[kEntryEngineLoopPlayer0 + 2 * player + 1] = kEventEngineStop;
    }
    table.ids[kEntryEngineLoopRemote] = kEventEngineLoop;
    table.ids[kEntryEngineStopRemote] = kEventEngineStop;
    table.ids[kEntryCollisionSpecial] = kEventKartCollision;
    return table;
}

constexpr EntryTable kEntryTable = makeEntryTable();

// Parameter changes below this are not sent (the loop's pitch does not move audibly).
constexpr float kParameterStep = 0.005f;

float clampf10(float v)
{
    return v < 0.0f ? 0.0f : (v > 10.0f ? 10.0f : v);
}

float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

bool isLocalHumanPlayer(const Kart& kart)
{
    return kart.player != nullptr && kart.player->getKind() == Player::eTypeProfile;
}

} // namespace

uint32_t KartAudio::eventOfEntry(uint32_t entry)
{
    return entry < kEntries ? kEntryTable.ids[entry] : 0;
}

void KartAudio::playEvent(uint32_t eventId)
{
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSound(*kart, eventId);
}

void KartAudio::update(float dt)
{
    if (sinceCollision < kCollisionGap)
        sinceCollision += dt;
}

void KartAudio::reset() {}

void KartAudio::playEntry(uint32_t entry)
{
    if (enabled != 0 && kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSoundEntry(*kart, entry);
}

void KartAudio::setEnabled(bool on)
{
    enabled = on ? 1 : 0;
    if (!on)
        stopAll();
}

void KartAudio::stopAll()
{
    if (engineStarted != 0 && enabled != 0)
        playEntry(kart != nullptr && isLocalHumanPlayer(*kart) ? kEntryEngineStop : kEntryEngineStopRemote);
    engineStarted = 0;
    sweepActive = 0;
    revsSent = speedSent = -1.0f;
}

bool KartAudio::startEngine()
{
    if (engineStarted != 0 || kart == nullptr || kart->player == nullptr)
        return false;
    engineStarted = 1;
    if (!isLocalHumanPlayer(*kart)) {
        playEntry(18);
        return true;
    }
    playEntry(0);
    return false;
}

void KartAudio::setEngineRevs(float revs, float maxRevs)
{
    if (engineStarted == 0)
        return;
    engineRevs = revs < 0.0f ? 0.0f : (revs > 18000.0f ? 18000.0f : revs);
    sendEngineParameters(maxRevs);
}

// The loop's pitch follows the revs and its level the speed; sent only when they move.
void KartAudio::sendEngineParameters(float maxRevs)
{
    if (enabled == 0 || kart == nullptr || kart->owner == nullptr)
        return;
    const float rpm = maxRevs > 0.0f ? clampUnit(engineRevs / maxRevs) : 0.0f;
    const float speed = clampUnit(kart->getSpeedFraction());
    if (std::fabs(rpm - revsSent) >= kParameterStep) {
        revsSent = rpm;
        kart->owner->setKartSoundParameter(*kart, kParameterRpm, rpm);
    }
    if (std::fabs(speed - speedSent) >= kParameterStep) {
        speedSent = speed;
        kart->owner->setKartSoundParameter(*kart, kParameterSpeed, speed);
    }
}

void KartAudio::playCollision(const Kart&)
{
    if (sinceCollision < kCollisionGap || enabled == 0 || kart == nullptr)
        return;
    sinceCollision = 0.0f;
    setParameter(1, clampf10(kart->getSpeedFraction() * 10.0f));
    playEntry(kEntryCollision);
}

void KartAudio::playGearChange(bool up)
{
    const bool human = kart != nullptr && isLocalHumanPlayer(*kart);
    playEntry(up ? (human ? 63 : 65) : (human ? 64 : 66));
}

void KartAudio::setParameter(uint32_t index, float value)
{
    if (enabled != 0 && index < kParameters)
        parameters[index] = value;
}

void KartAudio::playBoost(uint32_t kind)
{
    parameters[kParameters - 1] = float(kind);
    if (kart == nullptr)
        return;
    const bool human = isLocalHumanPlayer(*kart);
    if (sweepActive == 0) {
        playEntry(human ? 20 : 22);
        playEntry(human ? 63 : 65);
        sweepActive = 1;
    }
    if (kind <= 3)
        playEntry(human ? (kind <= 1 ? 24 : 23 + kind) : 27);
    if (boostPending != 0) {
        boostPending = 0;
        kart->racingLineBattery.playReleaseSound();
    }
}

KartCarrier::~KartCarrier() = default;

void KartCarrier::onKartContact(Kart&, Kart&) {}

} // namespace game
