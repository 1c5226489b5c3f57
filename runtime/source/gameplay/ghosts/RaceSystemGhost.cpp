// The ghost race system: the per-frame record and replay, the lap handler, the "Ghost" save
// collection and its client, the ghost queries.
#include "gameplay/ghosts/RaceSystemGhost.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "game_event_structure/Player.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/GameMessage.h"
#include "gameplay/GameModule.h"
#include "gameplay/ghosts/GhostComponent.h"
#include "gameplay/ghosts/GhostStore.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveCollection.h"
#include "gameplay/players/SaveSystemModule.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSessionState.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace game {

using namespace qevo;

// The collection's one client: the store's save buffer, 65,536 bytes.
class GhostSaveClient final : public SaveRecord {
public:
    // The client keeps a reference to the store, not a copy, so the store has to outlive it.
    explicit GhostSaveClient(GhostStore& ghostStore) : SaveRecord("GhostComponent"), store(ghostStore) {}
    // The save system's result is 0 for success and 1 for failure; the store's own error code is
    // folded into that 1.
    uint32_t write(int32_t, QeStream& out, void*) override { return store.writeSave(out) == QE_OK ? 0 : 1; }
    uint32_t read(int32_t, QeStream& in, void*, uint32_t) override
    {
        // The load is given the owner name the store already holds, so reading a save does not by
        // itself bring in another name here.
        return store.load(in, store.getOwnerName()) == QE_OK ? 0 : 1;
    }
    // The size is the same whether or not a lap is saved, and the record index is ignored.
    uint32_t getSize(uint32_t) const override { return kGhostBufferBytes; }

private:
    GhostStore& store;
};

const QeObjectTypeInfo RaceSystemGhost::typeInfo("RaceSystemGhost", "RaceSystemGhost", &RaceGameSubsystem::typeInfo);
// One pool is asked for, matching the single entry of `taken`; a second pool would need both the
// count below and that array to grow.
static const GameSubsystemPool s_raceSystemGhostPools[] = {{"UPDATE", "GHOST"}};
const GameSubsystemPools RaceSystemGhost::pools = {s_raceSystemGhostPools, 1};

const QeObjectTypeInfo* RaceSystemGhost::getType() const
{
    return &typeInfo;
}

// Undoes a placement new: the destructor is called by hand, then the memory goes back to the pool.
// The pointer is taken by reference and nulled, so a second call on it does nothing.
template <class T>
static void destroyFrom(QeIAllocPool* pool, T*& object)
{
    if (object == nullptr)
        return;
    object->~T();
    if (pool != nullptr)
        pool->deallocate(object);
    object = nullptr;
}

RaceSystemGhost::~RaceSystemGhost()
{
    // Within a destructor the call resolves to this class's own shutdown, even if a class were
    // derived from it.
    shutdown();
}

QEerrno RaceSystemGhost::initialise()
{
    const QEerrno pools = takePools(RaceSystemGhost::pools, taken);
    if (pools != QE_OK || taken[0] == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A store that is already there is kept, so a repeated call does not lose its laps.
    if (store == nullptr) {
        void* memory = taken[0]->allocate(sizeof(GhostStore), alignof(GhostStore));
        if (memory == nullptr)
            return qeSetErrno(QE_EFAULT);
        store = new (memory) GhostStore(*taken[0], owner, 0);
        if (store->initialise() != QE_OK) {
            // Leaves `store` null again, which lets a later call start over and makes the null
            // checks elsewhere hold.
            destroyFrom(taken[0], store);
            return qeSetErrno(QE_EFAULT);
        }
        store->clearPlayBuffer(localOwnerName());
    }
    GameMessageBus* bus = GameMessageBus::get();
    // An id of 0 stands for "not subscribed"; the check keeps a second call from subscribing the
    // handlers twice.
    if (bus != nullptr && subscriptions[0].id == 0) {
        subscriptions[0].bind<RaceSystemGhost, &RaceSystemGhost::onRestart>(this);
        subscriptions[1].bind<RaceSystemGhost, &RaceSystemGhost::onLapMessage>(this);
        bus->subscribe(raceMessageNames[eRaceFlowRestart], &subscriptions[0]);
        bus->subscribe(raceMessageNames[eRaceEventLapCountChanged], &subscriptions[1]);
    }
    // The coordinator comes earlier in the game's table, so its session is there to take.
    NetRaceCoordinator* coordinator = owner != nullptr ? owner->findSystem<NetRaceCoordinator>() : nullptr;
    // A session set beforehand through setSessionState wins over the coordinator's.
    if (sessionState == nullptr && coordinator != nullptr)
        sessionState = &coordinator->getSessionState();
    // Has to follow the creation of the store, since the client is built on a reference to it.
    registerCollection();
    registerCommands();
    return QE_OK;
}

void RaceSystemGhost::registerCollection()
{
    if (collection != nullptr || store == nullptr)
        return;
    // Both blocks are obtained before either object is constructed, so on failure there is only
    // raw memory to give back and no destructor to run.
    void* memory = taken[0]->allocate(sizeof(GhostSaveCollection), 8);
    void* clientMemory = taken[0]->allocate(sizeof(GhostSaveClient), alignof(GhostSaveClient));
    if (memory == nullptr || clientMemory == nullptr) {
        if (memory != nullptr)
            taken[0]->deallocate(memory);
        if (clientMemory != nullptr)
            taken[0]->deallocate(clientMemory);
        qeTraceChannel("GAME", "RaceSystemGhost: no \"Ghost\" collection\n");
        // The system goes on without a collection: initialise still succeeds and laps are recorded
        // and replayed as before.
        return;
    }
    collection = new (memory) GhostSaveCollection(*taken[0]);
    client = new (clientMemory) GhostSaveClient(*store);
    collection->addRecord(client);
    // Applies a file name that was set before the collection existed; once it exists,
    // setGhostFileName passes names on directly.
    if (ghostFileName[0] != '\0')
        collection->setFileName(ghostFileName);
    SaveSystemModule* saves = owner != nullptr ? static_cast<SaveSystemModule*>(owner->getSaveSystemModule()) : nullptr;
    if (saves != nullptr && saves->registerCollection(collection) != QE_OK)
        qeTraceChannel("GAME", "RaceSystemGhost: the \"Ghost\" collection is not registered\n");
}

QEerrno RaceSystemGhost::registerComponentTypes()
{
    QeComponentFactoryList* list = owner != nullptr ? owner->getComponentFactories() : nullptr;
    if (list == nullptr || taken[0] == nullptr)
        return QE_OK;
    return registerGhostComponent(*list, *taken[0], this);
}

void RaceSystemGhost::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        // Cleared even when there is no bus, so a later initialise sees the slot as free and
        // subscribes again.
        subscription.id = 0;
    }
}

QEerrno RaceSystemGhost::shutdown()
{
    cancelSubscriptions();
    unregisterCommands();
    // Only the count is reset; getGhostKart checks against it, so the pointers left in the array
    // can no longer be reached.
    ghostKartCount = 0;
    // The save system keeps a pointer to the collection for the rest of the program: it stays.
    if (collection == nullptr)
        destroyFrom(taken[0], store);
    return QE_OK;
}

// ---- what the system reads of the race

KartModule* RaceSystemGhost::getKartModule() const
{
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

PlayerSystem* RaceSystemGhost::getPlayerSystem() const
{
    if (playerSystem != nullptr || owner == nullptr)
        return playerSystem;
    return owner->getPlayerSystem();
}

int32_t RaceSystemGhost::getRaceMode() const
{
    if (modeOverride >= 0)
        return modeOverride;
    RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    // Without a race manager the answer is -1, which differs from the time trial mode, so update
    // and the lap handler do nothing.
    return race != nullptr ? race->getSetupManager().active.mode : -1;
}

bool RaceSystemGhost::isRaceRunning() const
{
    if (flowOverride >= 0)
        return flowOverride == RaceFlowSystem::eRaceRunning;
    RaceFlowSystem* flow = owner != nullptr ? owner->getRaceFlowSystem() : nullptr;
    return flow != nullptr && flow->getState() == RaceFlowSystem::eRaceRunning;
}

uint32_t RaceSystemGhost::countLocalProfilePlayers() const
{
    PlayerSystem* players = getPlayerSystem();
    return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
}

// Returns an empty string rather than null when there is no player, so callers can pass it
// straight on.
const char* RaceSystemGhost::localOwnerName() const
{
    PlayerSystem* players = getPlayerSystem();
    const Player* player = players != nullptr ? players->getPlayer(0) : nullptr;
    return player != nullptr ? player->getDisplayName() : "";
}

Kart* RaceSystemGhost::playerZeroKart() const
{
    KartModule* karts = getKartModule();
    return karts != nullptr ? karts->getKart(0) : nullptr;
}

const QeMatrix4* RaceSystemGhost::playerZeroMatrix() const
{
    const Kart* kart = playerZeroKart();
    // Points at the kart's own transform instead of a copy, so it follows the kart and must not be
    // kept beyond the kart's life.
    return kart != nullptr ? &kart->kartTransform : nullptr;
}

// ---- frame, reset, laps

QEerrno RaceSystemGhost::update(float dt)
{
    if (getRaceMode() != kTimeTrialMode)
        return QE_OK;
    if (store != nullptr && isRaceRunning()) {
        // Recording needs a local profile player, while the replay below runs without one.
        if (countLocalProfilePlayers() > 0)
            store->record(recordTime, playerZeroMatrix(), false);
        const TrackSpaceSystem* tracks = TrackSpaceSystem::getInstance();
        // Played at the clock's value before this frame's step, so the first frame after a reset
        // shows the ghost at time 0.
        store->play(playTime, getGhostKart(0), tracks != nullptr ? tracks->getTrackSpace(0) : nullptr);
        // Slot 0 mirrors what the store has just played, so this must come after play; otherwise
        // getGhost would lag a frame behind.
        if (store->isGhostVisible())
            setGhost(0, store->getGhostMatrix());
        else
            clearGhost(0);
        // Comes before the clocks move, because it works out the next play time itself.
        traceBeside(dt);
        recordTime += dt;
        // Only the replay is scaled: at speed 2, a frame of 0.016 s moves playTime by 0.032 s and
        // recordTime by 0.016 s.
        playTime += playSpeed * dt;
    }
    // Outside the running check, so the ghost kart keeps animating in time trial mode before the
    // start and after the finish.
    if (GhostComponent* ghost = getGhostKart(0))
        ghost->animate(dt);
    return QE_OK;
}

// Every ten seconds of the played lap: where the ghost and player 0's kart are.
void RaceSystemGhost::traceBeside(float dt)
{
    // Fires in the frame whose step crosses a multiple of the interval. At 9.99 s with a step of
    // 0.02 s the quotients 0.999 and 1.001 floor to 0 and 1, so it traces; from 10.01 s both floor
    // to 1 and it stays silent. The store is not checked for null here: update calls this only
    // when there is one.
    if (!store->isGhostVisible() || std::floor(playTime / kTraceInterval) == std::floor((playTime + playSpeed * dt) / kTraceInterval))
        return;
    const QeMatrix4& ghost = store->getGhostMatrix();
    const QeMatrix4* kart = playerZeroMatrix();
    if (kart == nullptr)
        return;
    qeTraceChannel("GAME", "Ghost: at %.3f s the ghost is at (%.2f, %.2f, %.2f), kart 0 at (%.2f, %.2f, %.2f)\n",
                   double(playTime), double(ghost.row[3].x), double(ghost.row[3].y), double(ghost.row[3].z),
                   double(kart->row[3].x), double(kart->row[3].y), double(kart->row[3].z));
    const GhostComponent* object = getGhostKart(0);
    const float* placed = object != nullptr ? object->getKartObjectMatrix() : nullptr;
    if (placed != nullptr) {
        const float* driver = object->getDriverObjectMatrix();
        // Elements 12 to 14 are the translation, the same place as row[3] above. "aboard" means
        // that the driver's x and z equal the kart's exactly; a difference in height is not looked
        // at.
        qeTraceChannel("GAME", "Ghost: the ghost kart stands at (%.2f, %.2f, %.2f), its driver %s, helmet %s, wheels rolled %.1f m\n",
                       double(placed[12]), double(placed[13]), double(placed[14]),
                       driver == nullptr ? "missing" : driver[12] == placed[12] && driver[14] == placed[14] ? "aboard" : "apart",
                       object->getHelmet() != nullptr ? "on" : "missing", double(object->getWheelDistance()));
    }
}

// Runs on activation and on the restart message. It touches the clocks and the view only; medal
// times, the session best and the other ghost slots are left alone.
void RaceSystemGhost::reset()
{
    recordTime = 0.0f;
    playTime = 0.0f;
    playSpeed = 1.0f;
    if (store != nullptr)
        store->resetView();
    if (GhostComponent* ghost = getGhostKart(0))
        ghost->setModelsVisible(false);
    clearGhost(0);
}

void RaceSystemGhost::onLapMessage(const GameMessageHeader* record)
{
    const KartValueMessage* message = messageAs<KartValueMessage>(record);
    if (message != nullptr)
        onLapCountChanged(message->kart, message->value);
}

void RaceSystemGhost::onLapCountChanged(Kart* kart, uint32_t newLap)
{
    if (getRaceMode() != kTimeTrialMode || kart == nullptr || store == nullptr)
        return;
    const Player* player = kart->getPlayer();
    // Crossings by karts without a player, or with one of another kind, neither close a lap nor
    // restart the clocks.
    if (player == nullptr || player->getKind() != Player::eTypeProfile)
        return;
    // A crossing after the race has stopped with nothing driven since the finishing one is no
    // lap: compared, its empty recording would beat every ghost and become the saved best.
    if (newLap > 1 && !isRaceRunning() && store->getRecordCount() == 0)
        return;
    // The finishing crossing comes once the race flow has left its running state; the lap is
    // closed all the same, or the saved best would be an unfinished recording.
    if ((isRaceRunning() || newLap > 1) && countLocalProfilePlayers() > 0)
        store->record(recordTime, playerZeroMatrix(), true);
    // Must run after the closing sample above and before the restart below, since it reads both
    // the record buffer and recordTime. The first crossing skips it: what was driven up to the
    // line is no lap and is dropped by the restart.
    if (newLap > 1)
        completeLap(*player);
    recordTime = 0.0f;
    store->restartRecording();
    // Both clocks return to 0 at the same crossing, so the ghost and the new lap start from the
    // line together.
    playTime = 0.0f;
    store->rebuildPlayIndex();
    const GhostBufferHeader played = ghostReadHeader(store->getPlayBuffer());
    qeTraceChannel("GAME", "Ghost: lap %u; the ghost is %s's lap of %.3f s, %u samples%s\n", newLap,
                   store->getOwnerName(), played.state == kGhostBufferComplete ? double(played.time) : 0.0,
                   store->getPlayCount(), store->isDownloaded() ? ", downloaded" : "");
    if (GameMessageBus* bus = GameMessageBus::get()) {
        GameMessageHeader header{};
        bus->send(&header, "OSDTIMETRIALTABLE", sizeof(header));
    }
}

void RaceSystemGhost::completeLap(const Player& player)
{
    // The three headers are copied out before store->completeLap runs, so the comparisons use the
    // buffers as they stood before that call.
    const GhostBufferHeader lap = ghostReadHeader(store->getRecordBuffer());
    const GhostBufferHeader played = ghostReadHeader(store->getPlayBuffer());
    const bool raced = played.state == kGhostBufferComplete;
    // A tie is no new best: the lap has to be strictly faster, or there must be no complete ghost
    // to compare with.
    const bool newBest = !raced || lap.time < played.time;
    const GhostBufferHeader saved = ghostReadHeader(store->getSaveBuffer());
    const bool betterThanSaved = saved.state != kGhostBufferComplete || lap.time < saved.time;
    // Taken before sessionBest is updated below. With a best of 62000 ms and a lap of 61500 ms the
    // target is 62000 and the lap counts as a record; read afterwards, the target would be 61500
    // and the lap would fail to beat itself.
    const uint32_t target = uint32_t(getBestLapTimeMs()); // -1 (no time) is the largest
    store->completeLap(recordTime, localOwnerName());
    const uint32_t lapMs = ghostReadHeader(store->getRecordBuffer()).lapTimeMs;
    if (sessionState != nullptr && lapMs < sessionState->sessionBest)
        sessionState->sessionBest = lapMs;
    const int32_t medal = medalOfLap(lapMs, medalTimesMs);
    store->setMedal(medal);
    GameMessageBus* bus = GameMessageBus::get();
    // The store, the session best and the medal are already up to date here; without a bus only
    // the messages are skipped.
    if (bus == nullptr)
        return;
    const int32_t quadrant = player.getLocalIndex();
    if (raced) {
        TimeTrialDifferenceMessage difference{};
        difference.quadrant = quadrant;
        // Negative when the lap was faster: 61.5 s against a ghost of 62.0 s gives -0.5.
        difference.difference = lap.time - played.time;
        difference.lapTime = lap.time;
        difference.newBest = newBest ? 1 : 0;
        bus->send(&difference.header, "OSDTIMETRIALDIFFERENCE", sizeof(difference));
    }
    TimeTrialLapMessage result{};
    result.slot = int32_t(player.slotIndex);
    result.lapTimeMs = lapMs;
    // Judged against the saved lap, not the one being played. The two can differ, for instance
    // when the ghost is a downloaded one, so this flag need not agree with newBest.
    result.beatsGhost = betterThanSaved ? 1 : 0;
    result.lapRecord = lapMs < target ? 1 : 0;
    result.medal = medal;
    bus->send(&result.header, "TIMETRIALLAP", sizeof(result));
    // The local index is signed; the range check keeps a negative one from becoming a huge
    // unsigned quadrant.
    if (newBest && quadrant >= 0 && quadrant <= 3) {
        GameMessage shown;
        shown.set(uint32_t(quadrant), kMessageNewBestLap, true, nullptr, 0);
        bus->send(&shown.header, "OSDONSCREENMESSAGE", sizeof(shown));
    }
    qeTraceChannel("GAME", "Ghost: lap of %.3f s%s%s, medal %d\n", double(lap.time), newBest ? ", the new ghost" : "",
                   betterThanSaved ? ", to be saved" : "", int(medal));
}

int32_t RaceSystemGhost::medalOfLap(uint32_t lapMs, const uint32_t timesMs[kMedals])
{
    // Relies on the times rising from the first medal to the last. With 60000, 65000 and 70000, a
    // lap of 63000 fails the first test, passes the second and gives 1; a lap of exactly 65000
    // gives 2, as the time must be beaten. A time of 0 is skipped.
    for (uint32_t medal = 0; timesMs != nullptr && medal < kMedals; ++medal)
        if (timesMs[medal] != 0 && lapMs < timesMs[medal])
            return int32_t(medal);
    return -1;
}

void RaceSystemGhost::setMedalTimes(const uint32_t timesMs[kMedals])
{
    // Passing null sets each time to 0, after which no lap wins a medal.
    for (uint32_t medal = 0; medal < kMedals; ++medal)
        medalTimesMs[medal] = timesMs != nullptr ? timesMs[medal] : 0;
}

void RaceSystemGhost::takeTrackMedalTimes()
{
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    DatabasesSystem* databases = owner != nullptr ? owner->getDatabases() : nullptr;
    const DatabaseStore* content = databases != nullptr ? databases->getStore() : nullptr;
    const DatabaseEntry* entry =
        content != nullptr && race != nullptr ? content->find(&TrackDatabaseEntry::typeInfo, race->getWorldName()) : nullptr;
    // The times already held stay in force when there is no entry for the world.
    if (entry == nullptr)
        return; // tests set their own
    // The cast relies on the lookup above having asked for entries of this type.
    const TrackDatabaseEntry* track = static_cast<const TrackDatabaseEntry*>(entry);
    for (uint32_t medal = 0; medal < kMedals; ++medal)
        medalTimesMs[medal] = track->getTrophyTimeMs(medal);
}

void RaceSystemGhost::activate()
{
    reset();
    takeTrackMedalTimes();
}

void RaceSystemGhost::setGhostFileName(const char* name)
{
    // A null name becomes an empty one, and snprintf ends the text with a zero even when it cuts
    // it.
    snprintf(ghostFileName, sizeof(ghostFileName), "%s", name != nullptr ? name : "");
    if (collection != nullptr)
        collection->setFileName(ghostFileName);
}

void RaceSystemGhost::resetRecordingAndPlayback()
{
    // Clears each slot, unlike reset, which clears only slot 0, and does so even without a store.
    // The clocks are not touched here.
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        clearGhost(slot);
    if (store == nullptr)
        return;
    store->restartRecording();
    store->clearPlayBuffer(localOwnerName());
}

// ---- queries

GhostStore* RaceSystemGhost::getGhostStore(uint32_t) const
{
    return store;
}

const uint8_t* RaceSystemGhost::getSaveBuffer(uint32_t index) const
{
    return index == 0 && store != nullptr ? store->getSaveBuffer() : nullptr;
}

int32_t RaceSystemGhost::getBestLapTimeMs() const
{
    if (sessionState == nullptr)
        return -1;
    // The remainders keep both indices inside the table, whatever class or track the session
    // holds.
    const uint64_t stored =
        sessionState->best[sessionState->currentClass % RaceSessionState::kClassCount][sessionState->currentTrack % RaceSessionState::kTrackCount];
    // Widened so that a missing time stays the largest value. With no session time and 61500
    // stored the answer is 61500; with neither, the low 32 bits are all set and read as -1.
    const uint64_t session = sessionState->sessionBest;
    // Compared as 64-bit numbers, answered in 32 bits: all bits set in either is no time.
    return int32_t(uint32_t(session < stored ? session : stored));
}

QEerrno RaceSystemGhost::addGhostKart(GhostComponent* ghost)
{
    if (ghost == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (ghostKartCount >= kMaxGhostKarts)
        return qeSetErrno(QE_ENOMEM);
    // Entry 0 is the kart that update drives, so the first ghost added is the one that replays the
    // lap.
    ghostKarts[ghostKartCount++] = ghost;
    return QE_OK;
}

void RaceSystemGhost::removeGhostKart(GhostComponent* ghost)
{
    for (uint32_t i = 0; i < ghostKartCount; ++i) {
        if (ghostKarts[i] != ghost)
            continue;
        // The later karts move down one place, keeping their order. Removing entry 0 therefore
        // hands the replay to the next kart.
        for (uint32_t j = i + 1; j < ghostKartCount; ++j)
            ghostKarts[j - 1] = ghostKarts[j];
        ghostKarts[--ghostKartCount] = nullptr;
        return;
    }
}

const RaceSystemGhost::Ghost* RaceSystemGhost::getGhost(uint32_t slot) const
{
    // The result points into the slot array, so a later setGhost changes what the caller sees, and
    // a pointer kept after clearGhost still shows the old transform.
    return slot < kSlots && hasGhost[slot] ? &ghosts[slot] : nullptr;
}

void RaceSystemGhost::setGhost(uint32_t slot, const QeMatrix4& transform)
{
    // A slot out of range is ignored without an error, here and in clearGhost.
    if (slot >= kSlots)
        return;
    ghosts[slot].transform = transform;
    hasGhost[slot] = true;
}

void RaceSystemGhost::clearGhost(uint32_t slot)
{
    if (slot < kSlots)
        hasGhost[slot] = false;
}

} // namespace game
