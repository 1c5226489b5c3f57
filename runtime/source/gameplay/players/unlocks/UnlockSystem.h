// The unlock system: awards badges and achievements during races from rules that are data, keeps
// the unlock log the front end and the statistics read, and gives each local player a badge title
// at the end of a race. It follows up to 12 players (list index = place in its list), loads its
// rules one record per frame from the "unlocks.*" game values, and evaluates a tenth of them each
// frame. Badges observe the race and never steer it.
// Everything runs on the game update thread, in the message bus's dispatch or in update.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/race/RaceEventMessages.h"

#include "base/core/containers/QeArray.h"
#include "game_values/GameValueCollection.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class AchievementSystem;
class AchievementUnlockRule;
class BadgeUnlockRule;
class Player;
class UnlockMonitor;
class UnlockRule;
class UnlockSystem;
typedef UnlockMonitor* (*UnlockMonitorCreator)(qevo::QeIAllocPool& pool, UnlockSystem& system);

// The profile's badge counts and achievement progress, as the unlock system reads and writes them.
class UnlockProfileStore {
public:
    virtual ~UnlockProfileStore();
    virtual uint32_t badgeCount(const Player& player, int32_t badge) const = 0;
    virtual void addBadge(Player& player, int32_t badge) = 0;
    virtual uint32_t achievementProgress(const Player& player, int32_t achievement) const = 0;
    virtual void setAchievementProgress(Player& player, int32_t achievement, uint32_t progress) = 0;
    // Adds to a cell of the player's race statistics table (kind 1).
    virtual void addRaceStatistic(Player& player, uint32_t row, uint32_t column, float amount) = 0;
};

// The player's own profile components: badge counts in its unlockables (every player keeps
// them), achievement progress and statistics in a local profile's parts (nothing for others).
class PlayerProfileStore final : public UnlockProfileStore {
public:
    uint32_t badgeCount(const Player& player, int32_t badge) const override;
    void addBadge(Player& player, int32_t badge) override;
    uint32_t achievementProgress(const Player& player, int32_t achievement) const override;
    void setAchievementProgress(Player& player, int32_t achievement, uint32_t progress) override;
    void addRaceStatistic(Player& player, uint32_t row, uint32_t column, float amount) override;
    float raceStatistic(const Player& player, uint32_t row) const;
};

struct UnlockLogEntry {
    enum Kind : int32_t {
        eBadge = 0,
        eChampionship = 1,
        eRaceModifier = 2,
        eEventMode = 3,
        eDriverTrio = 4,
        eBannerPack = 5,
        eAchievement = 6,
    };
    const Player* player;
    uint32_t count;
    int32_t kind;
    int32_t index;
};

struct BadgeTitleDefinition {
    static constexpr uint32_t kMaxPairs = 10;
    int32_t record; // index in "unlocks.badge_titles"
    uint32_t pairCount;
    int32_t badge[kMaxPairs];
    int32_t significance[kMaxPairs];
};

struct BadgeTitleResult {
    static constexpr uint32_t kPlaces = 3;
    int32_t title;  // record index, -1 none
    int32_t score;
    int32_t badge[kPlaces];        // best first, -1 empty
    int32_t contribution[kPlaces]; // count x significance
    int32_t count[kPlaces];

    static constexpr BadgeTitleResult none() { return {-1, 0, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}}; }
};

// "OSDAWARDBADGE": the on-screen badge of a local player, while the HUD is visible.
struct OsdAwardBadgeMessage {
    GameMessageHeader header;
    int32_t localIndex;
    int32_t badge;
    uint32_t count; // this race's awards of the badge to the player
    uint8_t once;
    int32_t target;
};

class UnlockSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "UnlockSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "UNLOCK_SYSTEM"
    static constexpr uint32_t kPlayers = 12;
    static constexpr uint32_t kNotListed = 12;
    static constexpr uint32_t kSlices = 10;
    static constexpr uint32_t kTitledPlayers = 4;
    static constexpr uint32_t kBadgeCollectorCount = 3141; // badges for "They see you Rollin"
    static constexpr uint32_t kKnowHowRow = 9;             // race statistics row counted as shortcuts
    static constexpr int32_t kLoadComplete = -1;

    // The five collections, in load order where they are loaded.
    enum Collection : uint32_t {
        eBadgeRules = 0,
        eBadges = 1,
        eAchievementRules = 2,
        eAchievements = 3,
        eBadgeTitles = 4,
        eCollectionCount = 5,
    };

    UnlockSystem(); // active from construction
    ~UnlockSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool (14, recorded, without it), makes the lists and subscribes the player messages.
    qevo::QEerrno initialise() override;
    // The same over a pool of the caller's (tests, tools).
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);
    // Starts a fresh load: every rule and title built before is dropped.
    void onGameValuesChanged() override;
    qevo::QEerrno update(float dt) override;
    qevo::QEerrno shutdown() override;

    // --- The race manager's calls.
    void activateForRace();
    void deactivateForRace();

    // --- Loading, one record per call; false once complete.
    bool loadNextDefinition();
    bool isLoaded() const { return loadPosition == kLoadComplete; }
    uint32_t getSliceSize() const { return sliceSize; }
    uint32_t getSliceIndex() const { return sliceIndex; }
    uint32_t getActiveBadgeRuleCount() const { return activeBadgeRuleCount; }

    // --- Players. A list index is 0-11; kNotListed for a player not followed.
    uint32_t findPlayer(const Player* player) const;
    Player* getPlayer(uint32_t index) const { return index < playerCount ? players[index] : nullptr; }
    uint32_t getPlayerCount() const { return playerCount; }
    // What PLAYERADDED and PLAYERREMOVED do.
    void addPlayer(Player* player);
    void removePlayer(const Player* player);

    // --- Awards and the log.
    void awardBadge(Player& player, int32_t badge, int32_t target, bool once);
    // 12 when the log cannot grow (nothing added).
    qevo::QEerrno logUnlock(const Player* player, int32_t kind, int32_t index, uint32_t count);
    uint32_t countUnlocks(int32_t kind, const Player* player) const;
    uint32_t unlockCount(int32_t kind, const Player* player, int32_t index) const;
    uint32_t getLogSize() const;
    const UnlockLogEntry* getLogEntry(uint32_t i) const;

    // --- Badge titles.
    void computeBadgeTitle(uint32_t listIndex);
    // Null for a player not listed or listed above index 3.
    const BadgeTitleResult* getTitleResult(const Player* player) const;
    const BadgeTitleResult* getTitleResultAt(uint32_t listIndex) const;
    void resetTitleResults();
    uint32_t getTitleCount() const;
    const BadgeTitleDefinition* getTitle(uint32_t i) const;

    // --- Rules, read by tests, the debug display and the career checks.
    uint32_t getBadgeRuleCount() const;
    BadgeUnlockRule* getBadgeRule(uint32_t i) const;
    uint32_t getAchievementRuleCount() const;
    AchievementUnlockRule* getAchievementRule(uint32_t i) const;
    // The record names of a badge, an achievement and a title; "" when absent.
    const char* badgeName(int32_t badge);
    const char* titleName(int32_t title);
    int32_t getKnowHowBadge() const { return knowHowBadge; }
    int32_t getGiftOfGivingBadge() const { return giftOfGivingBadge; }
    int32_t getBadgeCollectorAchievement() const { return badgeCollectorAchievement; }
    float getSlipstreamSpeedRatio() const;

    // --- The race messages, also called by tests.
    void onRaceStart();
    void onRaceRestart();
    void onRaceFinished();
    void onRaceQuit();
    void onPlayerFinished(uint32_t playerId);

    // --- Links; the game's own unless set. Not owned.
    const UnlockRaceView& getRaceView() const { return *raceView; }
    void setRaceView(const UnlockRaceView* view) { raceView = view != nullptr ? view : &gameView; }
    UnlockProfileStore& getProfileStore() { return *profiles; }
    void setProfileStore(UnlockProfileStore* store) { profiles = store != nullptr ? store : &playerProfiles; }
    void setAchievementSystem(AchievementSystem* system) { achievements = system; }
    // Brings the player's derived progress up to date before `achievement`'s progress is read:
    // the collector achievement's bits follow the platform's awards of the achievements it counts.
    void refreshDerivedProgress(Player& player, int32_t achievement);
    qevo::QeIAllocPool* getPool() const { return pool; }

    bool badgesEnabled = false;
    bool achievementsEnabled = false;

    // --- Career content: championships (kind 1), race modifiers (2), event modes (3), driver
    // trios (4) and banner packs (5) a local profile player gains from its career. Each walks its
    // collection and unlocks, stores and logs every record whose rule the player now meets.
    enum CareerUnlockKind : int32_t {
        kUnlockChampionship = 1,
        kUnlockRaceModifier = 2,
        kUnlockEventMode = 3,
        kUnlockTrio = 4,
        kUnlockBannerPack = 5,
    };
    void checkChampionshipUnlocks(Player* player);
    void checkRaceModifierUnlocks(Player* player);
    void checkTrioUnlocks(Player* player);
    // `extraDistance` (m) is added to the career distance.
    void checkEventModeUnlocks(Player* player, float extraDistance);
    // Skipped while the rule definitions load: the badge share needs the rule count. Ends by
    // rebuilding the player's banner and slogan lists.
    void checkBannerPackUnlocks(Player* player);
    // The player's unlocked slogans and banner pictures from the banner packs it holds.
    void rebuildBannerSloganLists(Player* player);
    // Trios, banner packs, championships, event modes, race modifiers.
    void checkAllContentUnlocks(Player* player);
    // Records the trophy level (0-3) for the current championship, then re-checks championships,
    // race modifiers and trios.
    void onChampionshipResult(Player* player, int32_t trophyLevel);
    // A local profile player finished: event modes with the race's distance, then banner packs.
    void onCareerPlayerFinished(Player* player);
    // 3 x gold + 2 x silver + bronze of the player's experience.
    static uint32_t trophyScore(const Player& player);
    // False when championship `index` is already unlocked; else its rule fields.
    bool getChampionshipUnlockFields(const Player* player, uint32_t index, int32_t* trophies, int32_t* trophyLevel,
                                     int32_t* goldChampionship) const;
    bool getTrioUnlockFields(const Player* player, uint32_t index, int32_t* trophies, int32_t* trophyLevel,
                             int32_t* championship) const;

    // A championship's medal for a profile: 3 gold, 2 silver, 1 bronze, 0 none; the last is kept
    // (-1 before any) for the career checks.
    void receiveChampionshipMedal(const Player* profile, int32_t medal)
    {
        lastMedalProfile = profile;
        lastMedal = medal;
    }
    int32_t getLastMedal() const { return lastMedal; }
    const Player* getLastMedalProfile() const { return lastMedalProfile; }

private:
    void onPlayerAddedMessage(const GameMessageHeader* record);
    void onPlayerRemovedMessage(const GameMessageHeader* record);
    void onPlayerFinishedMessage(const GameMessageHeader* record);
    void onRaceStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onRaceRestartMessage(const GameMessageHeader*) { onRaceRestart(); }
    void onRaceFinishedMessage(const GameMessageHeader*) { onRaceFinished(); }
    void onRaceQuitMessage(const GameMessageHeader*) { onRaceQuit(); }

    // Loader steps.
    void openCollections();
    void destroyRules();
    void loadBadgeRule(int32_t record);
    void loadAchievementRule(int32_t record);
    void loadBadgeTitle(int32_t record);
    void addMonitors(UnlockRule& rule, GameValueCollection& record);
    void finishLoading();

    // Evaluation.
    void evaluateSlice(float sliceTime);
    void evaluateBadgeRules(uint32_t first, uint32_t end, float sliceTime);
    void evaluateAchievementRules(uint32_t first, uint32_t end, float sliceTime);
    void awardAchievement(Player& player, int32_t achievement);
    AchievementSystem* achievementSystem(); // the game's unless set; null without one
    void runAllSlices();
    // Removes the log entries of a player (null: any) and a kind (kAnyKind: any).
    static constexpr int32_t kAnyKind = -1;
    void removeLogEntries(const Player* player, int32_t kind);
    void disarmAll(bool keepAllowedAfterFinish);

    qevo::QeIAllocPool* pool = nullptr;
    qevo::QeIAllocPool* taken[1] = {};
    // The lists, made from the pool by initialise; null before.
    qevo::QeArray<BadgeUnlockRule*>* badgeRules = nullptr;
    qevo::QeArray<AchievementUnlockRule*>* achievementRules = nullptr;
    qevo::QeArray<UnlockLogEntry>* unlockLog = nullptr;
    qevo::QeArray<BadgeTitleDefinition>* titleDefinitions = nullptr;

    MessageSubscription playerSubscriptions[3];
    MessageSubscription raceSubscriptions[4];
    bool raceSubscribed = false;

    Player* players[kPlayers] = {};
    uint32_t playerCount = 0;
    BadgeTitleResult titleResults[kTitledPlayers];

    float sliceTimers[kSlices] = {};
    uint32_t sliceIndex = 0;
    uint32_t sliceSize = 0;

    GameValueCollection collections[eCollectionCount];
    int32_t collectionCounts[eCollectionCount] = {};
    int32_t loadPosition = kLoadComplete;
    uint32_t activeBadgeRuleCount = 0;
    int32_t knowHowBadge = -1;
    int32_t giftOfGivingBadge = -1;
    int32_t badgeCollectorAchievement = -1;

    GameUnlockRaceView gameView;
    const UnlockRaceView* raceView;
    PlayerProfileStore playerProfiles;
    UnlockProfileStore* profiles;
    AchievementSystem* achievements = nullptr;

    const Player* lastMedalProfile = nullptr;
    int32_t lastMedal = -1;
};

// The monitor kinds by name: the creator of a registered kind, null for any other name.
UnlockMonitorCreator findUnlockMonitorCreator(const char* name);
// The registered names, for listing and tests.
uint32_t unlockMonitorKindCount();
const char* unlockMonitorKindName(uint32_t i);

} // namespace game
