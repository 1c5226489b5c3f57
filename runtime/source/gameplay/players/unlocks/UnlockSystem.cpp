// The unlock system's life, its player list, the ten-slice evaluation, awards and the log.
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/race/RaceSetupManager.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/players/unlocks/UnlockRule.h"
#include "gameplay/race/RaceManagerSystem.h"

#include <new>

namespace game {

namespace {

// Message names, in the order of the subscriptions.
const char* const kPlayerMessages[3] = {"PLAYERADDED", "PLAYERREMOVED", "RACE_EVENT_PLAYER_FINISHED"};
// The index is the contract: the constructor binds 0 to the start handler, 1 to restart, 2 to
// finished and 3 to quit, and gives only index 2 the late priority. Reordering these names without
// the bindings would send messages to the wrong handler.
const char* const kRaceMessages[4] = {"RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT"};
constexpr uint16_t kLatePriority = 20; // after the race systems have recorded the finish

// The array object itself is built in the pool by placement new, so it has to be torn down by
// `freeList` and not by `delete`. Null means the pool had no room; initialiseWithPool tests its
// four lists for that together.
template <class T>
qevo::QeArray<T>* makeList(qevo::QeIAllocPool& pool)
{
    void* memory = pool.allocate(sizeof(qevo::QeArray<T>), alignof(qevo::QeArray<T>));
    return memory != nullptr ? new (memory) qevo::QeArray<T>(pool) : nullptr;
}

template <class T>
void freeList(qevo::QeArray<T>*& list)
{
    if (list == nullptr)
        return;
    // The pool is read from the list before the destructor runs, because the list can't be asked
    // for it afterwards. Setting the caller's pointer to null lets shutdown run again, as it does
    // when the destructor follows an explicit shutdown.
    qevo::QeIAllocPool& pool = list->getPool();
    list->~QeArray<T>();
    pool.deallocate(list);
    list = nullptr;
}

} // namespace

// ---- Badge counts, achievement progress and race statistics in the players' own profile parts.

UnlockProfileStore::~UnlockProfileStore() = default;

// The sign check comes before the cast because -1, the value for "no badge", would turn into index
// 4294967295. A player without the component simply counts 0.
uint32_t PlayerProfileStore::badgeCount(const Player& player, int32_t badge) const
{
    const UnlockablesProfileComponent* unlocks = player.getUnlockables();
    return unlocks != nullptr && badge >= 0 ? unlocks->valueOf(UnlockablesProfileComponent::kBadges, uint32_t(badge)) : 0;
}

void PlayerProfileStore::addBadge(Player& player, int32_t badge)
{
    if (UnlockablesProfileComponent* unlocks = player.getUnlockables(); unlocks != nullptr && badge >= 0)
        unlocks->addCount(UnlockablesProfileComponent::kBadges, uint32_t(badge), 1);
}

uint32_t PlayerProfileStore::achievementProgress(const Player& player, int32_t achievement) const
{
    const AchievementsProfileComponent* achievements = player.getAchievements();
    return achievements != nullptr && achievement >= 0 ? achievements->valueOf(uint32_t(achievement)) : 0;
}

// Overwrites the stored value instead of adding to it, so a caller that counts must read first, as
// awardBadge does with its running total.
void PlayerProfileStore::setAchievementProgress(Player& player, int32_t achievement, uint32_t progress)
{
    if (AchievementsProfileComponent* achievements = player.getAchievements(); achievements != nullptr && achievement >= 0)
        achievements->set(uint32_t(achievement), progress);
}

// Gives null both for a player without statistics and for one without this table, so the two
// callers need a single check.
static StatsTable* racePersonalTable(const Player& player)
{
    return player.getStats() != nullptr ? player.getStats()->getTable(kStatsRacePersonal) : nullptr;
}

void PlayerProfileStore::addRaceStatistic(Player& player, uint32_t row, uint32_t column, float amount)
{
    if (StatsTable* table = racePersonalTable(player))
        table->setCell(row, column, table->getCell(row, column) + amount);
}

// Reads column 0 only, the same column awardBadge adds to for the know-how badge. It is not part
// of the UnlockProfileStore interface, so it takes a PlayerProfileStore to call it.
float PlayerProfileStore::raceStatistic(const Player& player, uint32_t row) const
{
    const StatsTable* table = racePersonalTable(player);
    return table != nullptr ? table->getCell(row, 0) : 0.0f;
}

// ---- The system.

const qevo::QeObjectTypeInfo UnlockSystem::typeInfo("UnlockSystem", "UnlockSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_unlockSystemPools[] = {{"UPDATE", "UNLOCK_SYSTEM"}};
// The 1 is the length of the array above. `taken` has one place to match, and initialise reads it
// as taken[0]; a second pool would need all three changed.
const GameSubsystemPools UnlockSystem::pools = {s_unlockSystemPools, 1};

// Both links start at this object's own members, and their setters return to them when given null,
// so the rest of the code uses `raceView` and `profiles` without a null check.
UnlockSystem::UnlockSystem() : gameView(nullptr), raceView(&gameView), profiles(&playerProfiles)
{
    active = 1;
    resetTitleResults();
    for (uint32_t i = 0; i < 3; ++i) {
        playerSubscriptions[i].name = kPlayerMessages[i];
        // Only the finish message, index 2, gets priority 20; the added and removed messages get
        // 65535. The race-finished subscription below has the same late priority for the same
        // reason.
        playerSubscriptions[i].priority = i == 2 ? kLatePriority : 65535;
    }
    playerSubscriptions[0].bind<UnlockSystem, &UnlockSystem::onPlayerAddedMessage>(this);
    playerSubscriptions[1].bind<UnlockSystem, &UnlockSystem::onPlayerRemovedMessage>(this);
    playerSubscriptions[2].bind<UnlockSystem, &UnlockSystem::onPlayerFinishedMessage>(this);
    for (uint32_t i = 0; i < 4; ++i)
        raceSubscriptions[i].name = kRaceMessages[i];
    raceSubscriptions[2].priority = kLatePriority;
    raceSubscriptions[0].bind<UnlockSystem, &UnlockSystem::onRaceStartMessage>(this);
    raceSubscriptions[1].bind<UnlockSystem, &UnlockSystem::onRaceRestartMessage>(this);
    raceSubscriptions[2].bind<UnlockSystem, &UnlockSystem::onRaceFinishedMessage>(this);
    raceSubscriptions[3].bind<UnlockSystem, &UnlockSystem::onRaceQuitMessage>(this);
}

UnlockSystem::~UnlockSystem()
{
    shutdown();
}

const qevo::QeObjectTypeInfo* UnlockSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno UnlockSystem::initialise()
{
    // If the pool can't be taken the lists stay null, and the count getters then answer 0 instead
    // of failing.
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    gameView.setGame(owner);
    return initialiseWithPool(*taken[0]);
}

qevo::QEerrno UnlockSystem::initialiseWithPool(qevo::QeIAllocPool& from)
{
    pool = &from;
    badgeRules = makeList<BadgeUnlockRule*>(from);
    achievementRules = makeList<AchievementUnlockRule*>(from);
    unlockLog = makeList<UnlockLogEntry>(from);
    titleDefinitions = makeList<BadgeTitleDefinition>(from);
    // Some lists may exist when another failed. shutdown frees those that were made and skips the
    // null ones, so a failed start leaves nothing allocated.
    if (badgeRules == nullptr || achievementRules == nullptr || unlockLog == nullptr || titleDefinitions == nullptr) {
        shutdown();
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    // Only the player messages are subscribed here, so the list follows players joining and
    // leaving between races. The race messages wait for activateForRace.
    if (GameMessageBus* bus = GameMessageBus::get())
        for (MessageSubscription& s : playerSubscriptions)
            bus->subscribe(s.name, &s);
    return qevo::QE_OK;
}

// The rules are held by pointer and were built in the pool, so each needs its destructor called
// and its memory returned before the list is cleared. Titles are plain values, so clearing their
// list is enough. Either list may be null after a failed start.
void UnlockSystem::destroyRules()
{
    if (badgeRules != nullptr) {
        for (BadgeUnlockRule* rule : *badgeRules) {
            rule->~BadgeUnlockRule();
            pool->deallocate(rule);
        }
        badgeRules->clear();
    }
    if (achievementRules != nullptr) {
        for (AchievementUnlockRule* rule : *achievementRules) {
            rule->~AchievementUnlockRule();
            pool->deallocate(rule);
        }
        achievementRules->clear();
    }
    if (titleDefinitions != nullptr)
        titleDefinitions->clear();
}

qevo::QEerrno UnlockSystem::shutdown()
{
    // Subscriptions are cancelled first so that no handler can run on rules that are being freed.
    // The rules go next, while their lists still exist to walk, and the lists themselves last.
    for (MessageSubscription& s : playerSubscriptions)
        s.cancel();
    for (MessageSubscription& s : raceSubscriptions)
        s.cancel();
    raceSubscribed = false;
    destroyRules();
    freeList(badgeRules);
    freeList(achievementRules);
    freeList(unlockLog);
    freeList(titleDefinitions);
    // Marks loading as complete so that a later update does not try to add records to lists that
    // are gone.
    loadPosition = kLoadComplete;
    return qevo::QE_OK;
}

uint32_t UnlockSystem::getBadgeRuleCount() const { return badgeRules != nullptr ? badgeRules->size() : 0; }
uint32_t UnlockSystem::getAchievementRuleCount() const { return achievementRules != nullptr ? achievementRules->size() : 0; }
uint32_t UnlockSystem::getLogSize() const { return unlockLog != nullptr ? unlockLog->size() : 0; }
uint32_t UnlockSystem::getTitleCount() const { return titleDefinitions != nullptr ? titleDefinitions->size() : 0; }

BadgeUnlockRule* UnlockSystem::getBadgeRule(uint32_t i) const
{
    // The count is 0 when the list was never made, so this one comparison covers both a missing
    // list and an index past the end.
    return i < getBadgeRuleCount() ? (*badgeRules)[i] : nullptr;
}

AchievementUnlockRule* UnlockSystem::getAchievementRule(uint32_t i) const
{
    return i < getAchievementRuleCount() ? (*achievementRules)[i] : nullptr;
}

const UnlockLogEntry* UnlockSystem::getLogEntry(uint32_t i) const
{
    return unlockLog != nullptr ? unlockLog->at(i) : nullptr;
}

const BadgeTitleDefinition* UnlockSystem::getTitle(uint32_t i) const
{
    return titleDefinitions != nullptr ? titleDefinitions->at(i) : nullptr;
}

float UnlockSystem::getSlipstreamSpeedRatio() const
{
    const GameValue* value = getGameValue("unlocks.parameters.slipstream_achievement_speedratio");
    return value != nullptr ? value->asFloat() : 0.0f;
}

// ---- Players.

uint32_t UnlockSystem::findPlayer(const Player* player) const
{
    // kNotListed equals kPlayers (12), one past the last valid index, so it can't be mistaken for
    // a place in the list. Callers must test for it before indexing.
    if (player == nullptr)
        return kNotListed;
    for (uint32_t i = 0; i < playerCount; ++i)
        if (players[i] == player)
            return i;
    return kNotListed;
}

void UnlockSystem::addPlayer(Player* player)
{
    // Null, a player that is not a local profile, a duplicate or a thirteenth player is ignored
    // without an error. Computer drivers don't come in this way; activateForRace adds them itself.
    if (player == nullptr || player->getKind() != Player::eTypeProfile || findPlayer(player) != kNotListed ||
        playerCount >= kPlayers)
        return;
    players[playerCount++] = player;
    checkAllContentUnlocks(player);
}

void UnlockSystem::removePlayer(const Player* player)
{
    const uint32_t index = findPlayer(player);
    // The index is tested first because findPlayer answers kNotListed for null, which keeps the
    // `getKind` call from touching a null player. Computer drivers stay until deactivateForRace
    // takes them out.
    if (index == kNotListed || player->getKind() != Player::eTypeProfile)
        return;
    // Players and titles close the gap together, since both are addressed by list index. With five
    // players and index 1 removed, players 2, 3 and 4 move to 1, 2 and 3, titles 2 and 3 move to 1
    // and 2, and title 3 becomes none because the player arriving there had no title place.
    for (uint32_t i = index; i + 1 < playerCount; ++i)
        players[i] = players[i + 1];
    for (uint32_t i = index; i + 1 < kTitledPlayers; ++i)
        titleResults[i] = titleResults[i + 1];
    if (index < kTitledPlayers)
        titleResults[kTitledPlayers - 1] = BadgeTitleResult::none();
    players[--playerCount] = nullptr;
    // Log entries hold the raw player pointer, so they must go with the player.
    removeLogEntries(player, kAnyKind);
}

void UnlockSystem::onPlayerAddedMessage(const GameMessageHeader* record)
{
    if (const PlayerListMessage* m = messageAs<PlayerListMessage>(record))
        addPlayer(m->player);
}

void UnlockSystem::onPlayerRemovedMessage(const GameMessageHeader* record)
{
    if (const PlayerListMessage* m = messageAs<PlayerListMessage>(record))
        removePlayer(m->player);
}

void UnlockSystem::onPlayerFinishedMessage(const GameMessageHeader* record)
{
    const PlayerFinishedMessage* m = messageAs<PlayerFinishedMessage>(record);
    // A negative index is dropped before the cast, which would otherwise make it a huge slot
    // number.
    if (m != nullptr && m->playerIndex >= 0)
        onPlayerFinished(uint32_t(m->playerIndex));
}

void UnlockSystem::onPlayerFinished(uint32_t playerId)
{
    // `playerId` is the player's slot in the race, not its place in this list, so it is translated
    // through `slotIndex`. The rules are addressed by list index: a player in slot 7 may well be
    // index 0 here.
    uint32_t index = kNotListed;
    for (uint32_t i = 0; i < playerCount; ++i)
        if (players[i]->slotIndex == playerId)
            index = i;
    if (index == kNotListed)
        return;
    onCareerPlayerFinished(players[index]);
    // Only this player is disarmed, and only in rules that can't be earned after the finish. The
    // others in the race go on earning until the race itself finishes.
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
        if (!(*badgeRules)[r]->allowedAfterFinish)
            (*badgeRules)[r]->disarmPlayer(index);
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
        if (!(*achievementRules)[r]->allowedAfterFinish)
            (*achievementRules)[r]->disarmPlayer(index);
}

// ---- The race.

void UnlockSystem::activateForRace()
{
    if (raceView->raceMode() == eModeTotalRacing) {
        // Computer drivers earn badges in Total Racing too: they score with them.
        PlayerSystem* slots = owner != nullptr ? owner->getPlayerSystem() : nullptr;
        // A missing player system ends the loop at once, and a full list stops it early. The
        // findPlayer check keeps a driver from being listed twice if the race is activated again
        // without a deactivation between.
        for (uint32_t slot = 0; slots != nullptr && slot < PlayerSystem::kSlotCount && playerCount < kPlayers; ++slot) {
            Player* p = slots->isOccupied(slot) ? slots->getPlayer(slot) : nullptr;
            if (p != nullptr && p->getKind() == Player::eTypeAI && findPlayer(p) == kNotListed)
                players[playerCount++] = p;
        }
    }
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
        (*badgeRules)[r]->activateMonitors();
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
        (*achievementRules)[r]->activateMonitors();
    // The flag keeps a second activation from subscribing the same objects again.
    // deactivateForRace and shutdown clear it.
    if (!raceSubscribed) {
        raceSubscribed = true;
        if (GameMessageBus* bus = GameMessageBus::get())
            for (MessageSubscription& s : raceSubscriptions)
                bus->subscribe(s.name, &s);
    }
    // From here the log covers this race only; whatever was logged earlier, such as career content
    // found when a player was added, is dropped.
    if (unlockLog != nullptr)
        unlockLog->clear();
    resetTitleResults();
}

void UnlockSystem::deactivateForRace()
{
    if (raceSubscribed) {
        raceSubscribed = false;
        for (MessageSubscription& s : raceSubscriptions)
            s.cancel();
    }
    // The rules address players by list index, and the loop below renumbers the list, so their
    // entries are cleared before any player moves.
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r) {
        (*badgeRules)[r]->disarm();
        (*badgeRules)[r]->clearAllEntries();
    }
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r) {
        (*achievementRules)[r]->disarm();
        (*achievementRules)[r]->clearAllEntries();
    }
    // The index stays put after a removal because the next player has moved into that place. With
    // profile, AI, AI, profile, both removals happen at index 1 and the second profile ends there.
    for (uint32_t i = 0; i < playerCount;)
        if (players[i]->getKind() == Player::eTypeAI) {
            for (uint32_t k = i; k + 1 < playerCount; ++k)
                players[k] = players[k + 1];
            players[--playerCount] = nullptr;
        } else {
            ++i;
        }
    badgesEnabled = false;
    achievementsEnabled = false;
}

// Ten steps visit each slice once from wherever the rotation stands and bring `sliceIndex` back to
// where it was. No time is added, but each slice still uses up what its timer had gathered.
void UnlockSystem::runAllSlices()
{
    for (uint32_t i = 0; i < kSlices; ++i)
        evaluateSlice(0.0f);
}

void UnlockSystem::onRaceStart()
{
    const int32_t mode = raceView->raceMode();
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
        (*badgeRules)[r]->armForRace(mode);
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
        (*achievementRules)[r]->armForRace(mode);
    // evaluateSlice skips a kind whose flag is off, so the flags are set before the full pass, and
    // the rules are armed before both.
    badgesEnabled = true;
    achievementsEnabled = true;
    runAllSlices();
}

// With true, rules that may still be earned after the finish stay armed, which the race finish
// uses. Restart and quit pass false and disarm every rule.
void UnlockSystem::disarmAll(bool keepAllowedAfterFinish)
{
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
        if (!keepAllowedAfterFinish || !(*badgeRules)[r]->allowedAfterFinish)
            (*badgeRules)[r]->disarm();
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
        if (!keepAllowedAfterFinish || !(*achievementRules)[r]->allowedAfterFinish)
            (*achievementRules)[r]->disarm();
}

void UnlockSystem::onRaceRestart()
{
    // A time trial restarts its lap without leaving the event: the rules keep counting.
    if (!raceView->isTimeTrialEvent()) {
        disarmAll(false);
        for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
            (*badgeRules)[r]->raceRestartHook();
        for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
            (*achievementRules)[r]->raceRestartHook();
        resetTitleResults();
        // Null stands for any player. Only badge entries are taken back; achievements and career
        // content stay logged, as the profile keeps those through a restart.
        removeLogEntries(nullptr, UnlockLogEntry::eBadge);
    }
    // Badges stay off until the next onRaceStart, in a time trial too. `achievementsEnabled` is
    // left as it was.
    badgesEnabled = false;
}

void UnlockSystem::onRaceFinished()
{
    // The order matters: every rule gets a last evaluation while badges are still enabled and
    // armed, so a badge earned in the final frames is in the log before the titles are computed,
    // and only then are the rules disarmed.
    runAllSlices();
    for (uint32_t i = 0; i < playerCount; ++i)
        computeBadgeTitle(i);
    disarmAll(true);
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
        (*badgeRules)[r]->raceFinishedHook();
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
        (*achievementRules)[r]->raceFinishedHook();
    // Achievements stay enabled, so achievement rules left armed after the finish are still
    // evaluated frame by frame until deactivateForRace.
    badgesEnabled = false;
}

void UnlockSystem::onRaceQuit()
{
    // Unlike a finish, a quit runs no last evaluation and computes no titles.
    disarmAll(false);
    for (uint32_t r = 0; r < getBadgeRuleCount(); ++r)
        (*badgeRules)[r]->raceQuitHook();
    for (uint32_t r = 0; r < getAchievementRuleCount(); ++r)
        (*achievementRules)[r]->raceQuitHook();
    badgesEnabled = false;
}

// ---- Evaluation in ten slices.

qevo::QEerrno UnlockSystem::update(float dt)
{
    if (loadPosition != kLoadComplete)
        loadNextDefinition();
    evaluateSlice(dt);
    return qevo::QE_OK;
}

// Every timer gains `dt`, but one slice runs per call and receives all the time since its last
// turn. With steps of 0.02 s, that is 0.2 s after ten calls. The timer is read before the index
// moves on, so slice 4 always uses timer 3; the pairing is fixed and the time comes out right.
// With a slice size of 5, slice 4 covers rules 20 to 24.
void UnlockSystem::evaluateSlice(float dt)
{
    for (float& t : sliceTimers)
        t += dt;
    const float sliceTime = sliceTimers[sliceIndex];
    sliceTimers[sliceIndex] = 0.0f;
    sliceIndex = (sliceIndex + 1) % kSlices;
    // Badge and achievement rules share this range, so ten slices reach all rules only if
    // `sliceSize` is at least a tenth of the longer list, rounded up. At 0 nothing is evaluated.
    const uint32_t first = sliceIndex * sliceSize;
    const uint32_t end = first + sliceSize;
    if (badgesEnabled)
        evaluateBadgeRules(first, end, sliceTime);
    if (achievementsEnabled)
        evaluateAchievementRules(first, end, sliceTime);
}

void UnlockSystem::evaluateBadgeRules(uint32_t first, uint32_t end, float sliceTime)
{
    // `end` may lie past the last rule, because the final slices are often only partly filled or
    // empty; the count ends the loop there.
    for (uint32_t r = first; r < end && r < getBadgeRuleCount(); ++r) {
        BadgeUnlockRule& rule = *(*badgeRules)[r];
        for (uint32_t k = 0; k < playerCount; ++k)
            if (rule.evaluate(k) == UnlockRule::eEarned) {
                awardBadge(*players[k], rule.badge, rule.target, rule.once);
                rule.setPlayerState(k, false, false, true, nullptr, 0);
            }
        // The rule's time moves on once per turn, after all players have been evaluated, so each
        // of them is judged on the same state of the rule.
        rule.update(sliceTime);
    }
}

void UnlockSystem::evaluateAchievementRules(uint32_t first, uint32_t end, float sliceTime)
{
    for (uint32_t r = first; r < end && r < getAchievementRuleCount(); ++r) {
        AchievementUnlockRule& rule = *(*achievementRules)[r];
        for (uint32_t j = 0; j < playerCount; ++j) {
            // Only local profiles hold achievements; others' entries stay for the badge rules.
            if (players[j]->getKind() != Player::eTypeProfile)
                continue;
            if (rule.evaluate(j) == UnlockRule::eEarned) {
                awardAchievement(*players[j], rule.achievement);
                rule.setPlayerState(j, false, true, true, nullptr, 0);
            }
        }
        rule.update(sliceTime);
    }
}

AchievementSystem* UnlockSystem::achievementSystem()
{
    // Looked up on first use and then kept; while none is found, the search is repeated on each
    // call. A system given through setAchievementSystem is used instead of the lookup.
    if (achievements == nullptr && owner != nullptr)
        achievements = owner->findSystem<AchievementSystem>();
    return achievements;
}

void UnlockSystem::awardAchievement(Player& player, int32_t achievement)
{
    // The platform is asked on every award, even when the profile already holds the achievement,
    // so an award it missed earlier gets another chance. The profile and the log take it only the
    // first time.
    if (AchievementSystem* platform = achievementSystem(); platform != nullptr && achievement >= 0)
        platform->awardAchievement(&player, uint32_t(achievement));
    if (!player.hasUnlockable(UnlockLogEntry::eAchievement, achievement)) {
        player.addUnlockable(UnlockLogEntry::eAchievement, achievement);
        logUnlock(&player, UnlockLogEntry::eAchievement, achievement, 1);
    }
}

void UnlockSystem::refreshDerivedProgress(Player& player, int32_t achievement)
{
    using Collector = AchievementsProfileComponent;
    AchievementsProfileComponent* progress = player.getAchievements();
    if (achievement != int32_t(Collector::kCollectorAchievement) || progress == nullptr)
        return;
    const AchievementSystem* platform = achievementSystem();
    if (platform == nullptr)
        return;
    uint32_t awarded = 0;
    // Builds a bit mask counted from kFirstCollected: if the first and third collected
    // achievements are awarded, bits 0 and 2 are set and the mask is 5. The 32-bit mask limits
    // kCollectedCount to 32.
    for (uint32_t k = 0; k < Collector::kCollectedCount; ++k)
        if (platform->isAchievementAwarded(player, Collector::kFirstCollected + k))
            awarded |= 1u << k;
    progress->addCollectedAwards(awarded);
}

void UnlockSystem::awardBadge(Player& player, int32_t badge, int32_t target, bool once)
{
    // The message is sent for every kind of player, so computer drivers' badges reach its
    // listeners too. Everything after the kind check (profile count, collector progress, log and
    // on-screen badge) is for local profiles only.
    if (GameMessageBus* bus = GameMessageBus::get()) {
        AwardBadgeMessage award{};
        award.player = &player;
        award.target = target;
        award.badge = badge;
        bus->send(&award.header, "AWARDBADGE", sizeof(award));
    }
    if (player.getKind() != Player::eTypeProfile)
        return;
    profiles->addBadge(player, badge);
    if (badgeCollectorAchievement >= 0) {
        // The stored progress is the number of badges of any kind earned so far, and the 1 is the
        // badge being awarded now.
        const uint32_t total = profiles->achievementProgress(player, badgeCollectorAchievement) + 1;
        profiles->setAchievementProgress(player, badgeCollectorAchievement, total);
        // Every badge from the 3141st on asks the platform again; the profile takes it once.
        if (total >= kBadgeCollectorCount)
            awardAchievement(player, badgeCollectorAchievement);
    }
    // Logged before the on-screen message is built, because its count is read back from the log:
    // the first award in a race shows 1, not 0.
    logUnlock(&player, UnlockLogEntry::eBadge, badge, 1);
    if (badge == knowHowBadge)
        profiles->addRaceStatistic(player, kKnowHowRow, 0, 1.0f);
    GameMessageBus* bus = GameMessageBus::get();
    if (bus != nullptr && raceView->isHudVisible()) {
        OsdAwardBadgeMessage osd{};
        osd.localIndex = player.getLocalIndex();
        osd.badge = badge;
        osd.count = unlockCount(UnlockLogEntry::eBadge, &player, badge);
        osd.once = once ? 1 : 0;
        osd.target = target;
        bus->send(&osd.header, "OSDAWARDBADGE", sizeof(osd));
    }
}

// ---- The log.

qevo::QEerrno UnlockSystem::logUnlock(const Player* player, int32_t kind, int32_t index, uint32_t count)
{
    if (unlockLog == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    // A repeated unlock raises the count of its existing entry, so there is at most one entry for
    // each player, kind and index. unlockCount relies on this when it returns at the first match.
    for (UnlockLogEntry& e : *unlockLog)
        if (e.player == player && e.kind == kind && e.index == index) {
            e.count += count;
            return qevo::QE_OK;
        }
    const UnlockLogEntry entry = {player, count, kind, index};
    return unlockLog->pushBack(entry) == qevo::QE_OK ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_ENOMEM);
}

void UnlockSystem::removeLogEntries(const Player* player, int32_t kind)
{
    if (unlockLog == nullptr)
        return;
    // After an erase the index does not advance, because another entry now stands at that place
    // and must be tested too.
    for (uint32_t i = 0; i < unlockLog->size();) {
        const UnlockLogEntry& e = (*unlockLog)[i];
        if ((player == nullptr || e.player == player) && (kind == kAnyKind || e.kind == kind))
            unlockLog->eraseAt(i);
        else
            ++i;
    }
}

// Adds up the counts over all indices of the kind: a player with badge 3 twice and badge 7 once
// gets 3, although the log holds two entries.
uint32_t UnlockSystem::countUnlocks(int32_t kind, const Player* player) const
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < getLogSize(); ++i) {
        const UnlockLogEntry& e = (*unlockLog)[i];
        if (e.player == player && e.kind == kind)
            sum += e.count;
    }
    return sum;
}

uint32_t UnlockSystem::unlockCount(int32_t kind, const Player* player, int32_t index) const
{
    for (uint32_t i = 0; i < getLogSize(); ++i) {
        const UnlockLogEntry& e = (*unlockLog)[i];
        if (e.player == player && e.kind == kind && e.index == index)
            return e.count;
    }
    return 0;
}

} // namespace game
