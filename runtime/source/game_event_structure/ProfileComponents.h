// The local profile's save components beside Difficulty, TimeTrial and Stats (ProfileBlocks.h):
// unlocks, career, achievements, experience and game options, and the loadout every player
// keeps. Every field is saved on its own, 32-bit little-endian unless said; an empty map entry is
// the pair (0xFFFFFFFF, 0xFFFFFFFF).
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "game_event_structure/ChampionshipRecords.h"
#include "game_event_structure/ProfileComponent.h"

namespace qevo {
class QeBinaryReader;
class QeBinaryWriter;
} // namespace qevo

namespace game {

// A small map from an item index to a value, iterated in insertion order, that saves as
// `capacity` pairs padded with empty ones. An insert past the capacity is not stored.
class ProfileIndexMap {
public:
    static constexpr uint32_t kMaxCapacity = 92;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    explicit ProfileIndexMap(uint32_t capacity = kMaxCapacity);

    // With `replace`, an index already present takes the value; without, it keeps its own.
    bool set(uint32_t index, uint32_t value, bool replace);
    bool addCount(uint32_t index, uint32_t n); // inserts n when absent
    bool erase(uint32_t index);
    void clear() { count = 0, total = 0; }

    bool contains(uint32_t index) const { return find(index) != nullptr; }
    uint32_t valueOf(uint32_t index) const; // 0 when absent
    uint32_t size() const { return count; }
    uint32_t sum() const { return total; } // of the values, modulo 2^32; kept as they change
    uint32_t indexAt(uint32_t i) const { return entries[i].index; }
    uint32_t valueAt(uint32_t i) const { return entries[i].value; }
    uint32_t getSaveSize() const { return capacity * 8; }

    qevo::QEerrno write(qevo::QeBinaryWriter& out) const;
    // Inserts every pair read (an empty key is skipped); stops at the first stream error.
    qevo::QEerrno read(qevo::QeBinaryReader& in, bool replace);

private:
    struct Entry {
        uint32_t index;
        uint32_t value;
    };
    const uint32_t* find(uint32_t index) const;

    Entry entries[kMaxCapacity];
    uint32_t count = 0;
    uint32_t total = 0;
    uint32_t capacity;
};

// Content indices (slogan or banner-picture records) that the UI reads through a selection; a
// full list refuses an entry.
class ContentIndexList final : public qevo::QeBoundList {
public:
    static constexpr uint32_t kCapacity = 64;

    uint32_t count() const override { return size; }
    int32_t numberAt(uint32_t index) const override { return index < size ? items[index] : 0; }
    bool append(int32_t value);
    void clear() { size = 0; }
    int32_t positionOf(int32_t value) const; // -1 when absent

private:
    int32_t items[kCapacity] = {};
    uint32_t size = 0;
};

// One banner pack's content, in the pack's order: the indices of its slogans and banner pictures.
struct BannerPackContent {
    const int32_t* slogans = nullptr;
    uint32_t sloganCount = 0;
    const int32_t* pictures = nullptr;
    uint32_t pictureCount = 0;
};
// Pack j of the content's table; false when it cannot be read (it adds nothing). The content
// given stays valid until the next call.
typedef bool (*BannerPackReader)(void* context, uint32_t pack, BannerPackContent* out);

// "Unlockables": one map per unlock kind (0 badge award counts; 2 race modifiers, 3 event modes,
// 4 trios, 5 banner packs, 6 achievements: 1 when unlocked) and the chosen slogan and banner.
// The unlocked slogans and banners are lists rebuilt from the unlocked packs (never saved), each
// with the selection the UI steps; the selections are published under the pad slot's names and
// withdrawn when the component goes.
class UnlockablesProfileComponent final : public ProfileComponent {
public:
    static constexpr uint32_t kKinds = 7;
    static constexpr uint32_t kBadges = 0;
    static constexpr uint32_t kBannerPacks = 5;

    UnlockablesProfileComponent() = default;
    ~UnlockablesProfileComponent() override;
    UnlockablesProfileComponent(const UnlockablesProfileComponent&) = delete;
    UnlockablesProfileComponent& operator=(const UnlockablesProfileComponent&) = delete;

    const char* getName() const override { return "Unlockables"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override; // always 0
    qevo::QEerrno read(qevo::QeStream& stream) override;        // always 0
    uint32_t getSaveSize() const override { return kKinds * ProfileIndexMap::kMaxCapacity * 8 + 8; }

    // Every map empty, the selections back to none: a freed slot's next player starts clean.
    // The lists stay (a load runs this on the save thread while the UI may read them); the
    // unlock check that follows the load rebuilds them.
    void reset();
    bool add(uint32_t kind, uint32_t index);                 // value 1; an entry present stays
    bool addCount(uint32_t kind, uint32_t index, uint32_t n);
    bool setBadgeCount(uint32_t badge, uint32_t n);
    bool erase(uint32_t kind, uint32_t index);
    uint32_t valueOf(uint32_t kind, uint32_t index) const;
    bool contains(uint32_t kind, uint32_t index) const { return kind < kKinds && maps[kind].contains(index); }
    uint32_t countOf(uint32_t kind) const { return kind < kKinds ? maps[kind].size() : 0; }
    uint32_t sumOf(uint32_t kind) const { return kind < kKinds ? maps[kind].sum() : 0; }

    // --- Banners and slogans (update thread).
    // Both lists anew from pack j (below `packCount`, in the content's table order) for every j
    // the player has unlocked, then each selection moves to its selected index when listed, else
    // to the first entry, which becomes the selected index.
    void rebuildBannerSloganLists(uint32_t packCount, BannerPackReader readPack, void* context);
    // Stores the index; a list that does not hold it selects its first entry instead (an empty
    // list keeps the index given).
    void selectSlogan(int32_t index);
    void selectBanner(int32_t index);
    // The selected indices from where the UI has stepped the selections.
    void refreshSelectedFromLists();
    // Moves the two selections to "unlocked_slogans_%d" and "unlocked_banners_%d" of `newPadSlot`
    // (-1: no pad, nothing registered). The old pad's names, while they still show these lists,
    // are pointed at an empty selection, so their bindings change to nothing.
    void publishLists(int32_t newPadSlot);
    // The selections as the front end's edited player ("exclusive_player_slogan", "..._banner")
    // or the lead player ("lead_player_slogan", "lead_player_banner").
    void publishExclusive();
    void publishLead();
    int32_t getPadSlot() const { return padSlot; }
    const ContentIndexList& getSloganList() const { return slogans.list; }
    const ContentIndexList& getBannerList() const { return banners.list; }
    qevo::QeSelection& getSloganSelection() { return slogans.selection; }
    qevo::QeSelection& getBannerSelection() { return banners.selection; }

    int32_t selectedSlogan = -1;
    int32_t selectedBanner = -1;

private:
    struct UnlockedChoice {
        ContentIndexList list;
        qevo::QeSelection selection{list};
    };
    static void reselect(UnlockedChoice& choice, int32_t& selected);
    static void refreshSelected(const UnlockedChoice& choice, int32_t& selected);
    void publish(const char* sloganName, const char* bannerName);

    ProfileIndexMap maps[kKinds];
    UnlockedChoice slogans;
    UnlockedChoice banners;
    int32_t padSlot = -1; // the pad whose names show the lists; -1 none
    bool published = false; // some name was given the selections
};

// "Career": the 32 championship records; the first is unlocked from the start.
class CareerProfileComponent final : public ProfileComponent {
public:
    static constexpr uint32_t kChampionships = 32;

    CareerProfileComponent();
    const char* getName() const override { return "Career"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override;
    qevo::QEerrno read(qevo::QeStream& stream) override;
    uint32_t getSaveSize() const override { return kChampionships * ChampionshipRecord::kSaveSize; }

    // Ignored above 31 (a negative index included); the record named starts over, the record
    // left keeps its standing.
    void setCurrentChampionship(uint32_t index);
    uint32_t getCurrentChampionship() const { return current; }
    ChampionshipRecord& getCurrentRecord() { return records[current]; }
    ChampionshipRecord* getRecord(uint32_t index) { return index < kChampionships ? &records[index] : nullptr; }
    const ChampionshipRecord* getRecord(uint32_t index) const { return index < kChampionships ? &records[index] : nullptr; }

private:
    ChampionshipRecord records[kChampionships];
    uint32_t current = 0; // not saved
};

// "Achievements": progress per achievement index; 92 pairs.
class AchievementsProfileComponent final : public ProfileComponent {
public:
    const char* getName() const override { return "Achievements"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override; // always 0
    qevo::QEerrno read(qevo::QeStream& stream) override;        // always 0
    uint32_t getSaveSize() const override { return progress.getSaveSize(); }

    bool set(uint32_t index, uint32_t value) { return progress.set(index, value, true); }
    uint32_t valueOf(uint32_t index) const { return progress.valueOf(index); }
    uint32_t size() const { return progress.size(); }

    // The collector achievement's progress is a bit set of the achievements 19 to 29 the
    // platform has awarded, in its own bit order.
    static constexpr uint32_t kCollectorAchievement = 30;
    static constexpr uint32_t kFirstCollected = 19;
    static constexpr uint32_t kCollectedCount = 11;
    // Bit k of `awarded`: achievement 19 + k is awarded. Adds the collector's bit for each;
    // bits stored stay, and nothing is stored while no bit is set.
    void addCollectedAwards(uint32_t awarded);

private:
    ProfileIndexMap progress;
};

// "Experience": trophy counts, the last trio and driver chosen and the best trophy per
// championship (types 1 bronze, 2 silver, 3 gold).
class ExperienceProfileComponent final : public ProfileComponent {
public:
    static constexpr uint32_t kChampionships = 32;
    static constexpr uint32_t kTrophyTypes = 3;

    ExperienceProfileComponent() : best(kChampionships) {}
    const char* getName() const override { return "Experience"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override; // always 0
    qevo::QEerrno read(qevo::QeStream& stream) override;        // always 0
    uint32_t getSaveSize() const override { return 5 * 4 + best.getSaveSize(); }

    // Ignored when either is -1; a better trophy moves one count from the old type to the new.
    void addTrophy(int32_t championship, int32_t type);
    uint32_t getTrophyCount(uint32_t type) const; // 0 outside 1 to 3
    // Every count, the last trio and driver 0; no best trophy in any championship.
    void reset();
    // The best trophy type won in the championship; 0 none.
    uint32_t getBestTrophy(uint32_t championship) const { return best.valueOf(championship); }

    int32_t lastTrio = 0;
    int32_t lastDriver = 0;

private:
    uint32_t trophies[kTrophyTypes] = {}; // by type - 1
    ProfileIndexMap best;
};

// "GameOptions": 16 bytes, packed as saved.
class GameOptionsProfileComponent final : public ProfileComponent {
public:
    const char* getName() const override { return "GameOptions"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override;
    qevo::QEerrno read(qevo::QeStream& stream) override;
    uint32_t getSaveSize() const override { return 16; }

    uint8_t forceFeedback = 1; // 0: the player's pad gets no force-feedback effects
    float audioLevels[2] = {1.0f, 1.0f};
    uint8_t audioFlag = 1;
    float brightness = 0.5f;
    uint8_t voiceChat = 1;
    uint8_t pushToTalk = 1;
};

// The items a player wears (one per category, -1 none) and the 64 bought flags; 36 bytes. Kept
// by every player, outside the saved profile list.
class LoadoutComponent final : public ProfileComponent {
public:
    static constexpr uint32_t kCategories = 7;
    static constexpr uint32_t kItems = 64;

    LoadoutComponent();
    const char* getName() const override { return "Loadout"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override; // the flags' result
    qevo::QEerrno read(qevo::QeStream& stream) override;        // the flags' result
    uint32_t getSaveSize() const override { return kCategories * 4 + 8; }

    // 2 (nothing changed) for a category above 6 or an item above 63.
    qevo::QEerrno getSlot(uint32_t category, int32_t* item) const;
    qevo::QEerrno setSlot(uint32_t category, int32_t item);
    qevo::QEerrno isBought(uint32_t item, bool* bought) const;
    qevo::QEerrno setBought(uint32_t item);

private:
    int32_t slots[kCategories];
    uint32_t boughtWords[2] = {};
};

} // namespace game
