// The career content rules: what a local profile player's trophies, distance and badges unlock.
// The rules are fields of the content's own records; what is unlocked lives in the profile, so a
// second check of the same player finds it unlocked and logs nothing.
#include "gameplay/players/unlocks/UnlockSystem.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "game_values/GameValue.h"

namespace game {

namespace {

constexpr double kMetresPerMile = 1609.344;

// The prefix and record type that together open one content list as a GameValueCollection.
struct ContentCollection {
    const char* prefix;
    const char* type;
};
const ContentCollection kChampionships = {"career.Championships", "Championship"};
const ContentCollection kRaceModifiers = {"race_modifiers", "RaceModifier"};
const ContentCollection kEventModes = {"eventmodes", "RaceMode"};
const ContentCollection kTrios = {"trios", "TrioDefinition"};
const ContentCollection kBannerPacks = {"banners", "BannersPack"};
const ContentCollection kBadges = {"unlocks.unlockables.Badge", "Badge"};
const ContentCollection kSlogans = {"slogans", "slogan"};
const ContentCollection kBannerPictures = {"banner_pics", "banner_pic"};

// More records than any content list holds: a larger count is damaged data.
constexpr int32_t kMaxRecords = 4096;

// The absent value stands in only for a missing field; a field that is present and holds 0 gives
// 0.
int32_t readInt(const GameValueCollection& record, const char* field, int32_t absent)
{
    const GameValue* value = record.getValue(field);
    return value != nullptr ? value->asInt() : absent;
}

// The result is never null: a missing field or text gives the empty string, which indexOfName
// turns into -1, so the two can be chained without a test.
const char* readText(const GameValueCollection& record, const char* field)
{
    const GameValue* value = record.getValue(field);
    const char* text = value != nullptr ? value->asText() : nullptr;
    return text != nullptr ? text : "";
}

// Brings a damaged count into range, so loops over it stay bounded: -5 gives 0 and 100000 gives
// 4096.
uint32_t recordCount(GameValueCollection collection)
{
    const int32_t count = collection.getCount();
    return count < 0 ? 0 : uint32_t(count < kMaxRecords ? count : kMaxRecords);
}

// The index of a named record of a collection; -1 for an empty name or none.
int32_t indexOfName(const ContentCollection& in, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    return GameValueCollection(in.prefix, in.type).findRecordIndex(name);
}

// The unlockables test is part of the answer because the checks below dereference getUnlockables()
// on the strength of it alone.
bool isLocalProfile(const Player* player)
{
    return player != nullptr && player->getKind() == Player::eTypeProfile && player->getUnlockables() != nullptr;
}

// The player's best trophy level in a championship; 0 for none.
uint32_t bestLevel(const Player& player, int32_t championship)
{
    const ExperienceProfileComponent* experience = player.getExperience();
    return experience != nullptr && championship >= 0 ? experience->getBestTrophy(uint32_t(championship)) : 0;
}

// The shared trophy rule of championships and trios: enough trophy score, and, when a
// championship is named that exists, at least level + 1 in it.
bool meetsTrophyRule(const Player& player, int32_t trophies, int32_t level, int32_t championship)
{
    // Both sides are widened to 64 bits so that a negative requirement compares as negative and is
    // met by any score, instead of wrapping to a huge unsigned number.
    if (int64_t(UnlockSystem::trophyScore(player)) < int64_t(trophies))
        return false;
    // A level of 1 asks for a best trophy of at least 2. Level -1, or a championship index of -1
    // from a name that was not found, leaves the score as the only condition.
    return level == -1 || championship < 0 || int64_t(bestLevel(player, championship)) >= int64_t(level) + 1;
}

} // namespace

// Weighs trophies by level, 3, 2 and 1 points: two of level 3, one of level 2 and four of level 1
// give 6 + 2 + 4 = 12. A player without an experience component scores 0.
uint32_t UnlockSystem::trophyScore(const Player& player)
{
    const ExperienceProfileComponent* experience = player.getExperience();
    if (experience == nullptr)
        return 0;
    return 3 * experience->getTrophyCount(3) + 2 * experience->getTrophyCount(2) + experience->getTrophyCount(1);
}

// Championships keep their lock in the career record, not in the unlockables store, so this check
// needs the career component and clears a flag where the others add an entry.
void UnlockSystem::checkChampionshipUnlocks(Player* player)
{
    CareerProfileComponent* career = isLocalProfile(player) ? player->getCareer() : nullptr;
    if (career == nullptr)
        return;
    GameValueCollection collection(kChampionships.prefix, kChampionships.type);
    const uint32_t count = recordCount(collection);
    // Bounded by the content count and by kChampionships, so content with more championships than
    // the profile has records for never indexes past them.
    for (uint32_t i = 0; i < count && i < CareerProfileComponent::kChampionships; ++i) {
        ChampionshipRecord* record = career->getRecord(i);
        if (record->locked == 0)
            continue;
        const GameValueCollection rule = collection.getRecord(int32_t(i));
        // A rule that names no known championship gives -1 here, and meetsTrophyRule then looks at
        // the trophy score alone.
        const int32_t gold = indexOfName(kChampionships, readText(rule, "UnlockGoldChampionship"));
        if (!meetsTrophyRule(*player, readInt(rule, "UnlockTrophies", 0), readInt(rule, "UnlockTrophyChampionship", 0), gold))
            continue;
        // The cleared flag is what makes the next check skip this championship, so the unlock is
        // logged once.
        record->locked = 0;
        logUnlock(player, kUnlockChampionship, int32_t(i), 1);
    }
}

// Race modifiers depend on the trophy score alone; a rule without UnlockTrophies needs 0 and is
// met at the first check.
void UnlockSystem::checkRaceModifierUnlocks(Player* player)
{
    if (!isLocalProfile(player))
        return;
    UnlockablesProfileComponent& store = *player->getUnlockables();
    GameValueCollection collection(kRaceModifiers.prefix, kRaceModifiers.type);
    const uint32_t count = recordCount(collection);
    for (uint32_t i = 0; i < count; ++i) {
        if (store.contains(kUnlockRaceModifier, i))
            continue;
        const GameValueCollection rule = collection.getRecord(int32_t(i));
        if (int64_t(trophyScore(*player)) < int64_t(readInt(rule, "UnlockTrophies", 0)))
            continue;
        // Logged only when the store accepts the entry. If add refuses, nothing is logged and the
        // next check tries again.
        if (store.add(kUnlockRaceModifier, i))
            logUnlock(player, kUnlockRaceModifier, int32_t(i), 1);
    }
}

// Works like the race modifier check, but with the shared trophy rule, so a trio can also ask for
// a trophy level in one championship.
void UnlockSystem::checkTrioUnlocks(Player* player)
{
    if (!isLocalProfile(player))
        return;
    UnlockablesProfileComponent& store = *player->getUnlockables();
    GameValueCollection collection(kTrios.prefix, kTrios.type);
    const uint32_t count = recordCount(collection);
    for (uint32_t i = 0; i < count; ++i) {
        if (store.contains(kUnlockTrio, i))
            continue;
        const GameValueCollection rule = collection.getRecord(int32_t(i));
        // The championship's index in the content list is also the index its best trophy is looked
        // up by.
        const int32_t championship = indexOfName(kChampionships, readText(rule, "UnlockChampionship"));
        if (!meetsTrophyRule(*player, readInt(rule, "UnlockTrophies", 0), readInt(rule, "UnlockChampionshipTrophy", 0),
                             championship))
            continue;
        if (store.add(kUnlockTrio, i))
            logUnlock(player, kUnlockTrio, int32_t(i), 1);
    }
}

// Measures event modes against the career distance plus extraDistance, which lets a caller count a
// race's distance on top of the stored total.
void UnlockSystem::checkEventModeUnlocks(Player* player, float extraDistance)
{
    if (!isLocalProfile(player))
        return;
    UnlockablesProfileComponent& store = *player->getUnlockables();
    const StatsProfileBlock* stats = player->getStats();
    const StatsTable* career = stats != nullptr ? stats->getTable(kStatsCareerPersonal) : nullptr;
    // Without a stats block or career table the stored part counts as 0, and extraDistance alone
    // decides.
    const float distance = (career != nullptr ? career->getCell(kStatsRowDistance, 0) : 0.0f) + extraDistance;
    GameValueCollection collection(kEventModes.prefix, kEventModes.type);
    const uint32_t count = recordCount(collection);
    for (uint32_t i = 0; i < count; ++i) {
        if (store.contains(kUnlockEventMode, i))
            continue;
        const GameValueCollection rule = collection.getRecord(int32_t(i));
        // The rule is in miles and the distance in metres: 10 miles become 16093.44. The product
        // is formed in double and narrowed once for the comparison.
        const float needed = float(double(readInt(rule, "UnlockMiles", 0)) * kMetresPerMile);
        // Written as a negated comparison so that a distance that is not a number unlocks nothing.
        if (!(distance >= needed))
            continue;
        if (store.add(kUnlockEventMode, i))
            logUnlock(player, kUnlockEventMode, int32_t(i), 1);
    }
}

namespace {

// A banner pack's slogan and picture references as content indices; a name no record has is
// left out.
struct BannerPackIndices {
    // The collection and both arrays serve as working space for readBannerPack, reused from one
    // pack to the next.
    GameValueCollection packs{kBannerPacks.prefix, kBannerPacks.type};
    int32_t slogans[ContentIndexList::kCapacity];
    int32_t pictures[ContentIndexList::kCapacity];
};

// Resolves the names in one of a pack's reference lists to content indices, keeping their order. A
// pack without that list gives 0, and out must have room for ContentIndexList::kCapacity entries.
uint32_t readReferenceIndices(const GameValueCollection& pack, const char* typeName, const char* field,
                              const ContentCollection& target, int32_t* out)
{
    if (!pack.hasSubCollection(typeName))
        return 0;
    const GameValueCollection references = pack.getSubCollection(typeName);
    const uint32_t count = recordCount(references);
    uint32_t n = 0;
    // The limit counts the indices written, not the references read, so names that are not found
    // take up no room.
    for (uint32_t i = 0; i < count && n < ContentIndexList::kCapacity; ++i) {
        const int32_t index = indexOfName(target, readText(references.getRecord(int32_t(i)), field));
        if (index >= 0)
            out[n++] = index;
    }
    return n;
}

// Callback that describes pack j to the store. The pointers in out lead into the context's arrays,
// which the next call overwrites, so one pack's content must be used before the next is read.
bool readBannerPack(void* context, uint32_t j, BannerPackContent* out)
{
    BannerPackIndices& indices = *static_cast<BannerPackIndices*>(context);
    const GameValueCollection pack = indices.packs.getRecord(int32_t(j));
    out->slogans = indices.slogans;
    out->sloganCount = readReferenceIndices(pack, "SloganReference", "slogan", kSlogans, indices.slogans);
    out->pictures = indices.pictures;
    out->pictureCount = readReferenceIndices(pack, "BannerPictureReference", "banner_pic", kBannerPictures, indices.pictures);
    return true;
}

} // namespace

// Derives the slogan and picture lists again from the content's packs; a player without an
// unlockables store is left alone.
void UnlockSystem::rebuildBannerSloganLists(Player* player)
{
    UnlockablesProfileComponent* store = player != nullptr ? player->getUnlockables() : nullptr;
    if (store == nullptr)
        return;
    BannerPackIndices indices;
    // The context is a local object, so it is good only for the length of this call.
    store->rebuildBannerSloganLists(recordCount(indices.packs), &readBannerPack, &indices);
}

void UnlockSystem::checkBannerPackUnlocks(Player* player)
{
    // While the rules load their count is not known: a share over a partial count would unlock
    // packs the player has not earned, and they would be saved.
    if (!isLocalProfile(player) || !isLoaded())
        return;
    UnlockablesProfileComponent& store = *player->getUnlockables();
    // The share of active badge rules the player holds a badge for: 30 of 120 gives 0.25, which
    // meets a pack asking for 20 percent and misses one asking for 50.
    const float share = float(store.countOf(0)) / float(getActiveBadgeRuleCount());
    GameValueCollection collection(kBannerPacks.prefix, kBannerPacks.type);
    const uint32_t count = recordCount(collection);
    for (uint32_t i = 0; i < count; ++i) {
        if (store.contains(kUnlockBannerPack, i))
            continue;
        const GameValueCollection rule = collection.getRecord(int32_t(i));
        if (float(readInt(rule, "UnlockBadgesPercentage", 0)) * 0.01f > share)
            continue;
        // The badge condition comes on top of the percentage and applies only with a nonzero count
        // and a known badge: a pack asking for 5 of a badge stays locked at 4.
        const int32_t needed = readInt(rule, "UnlockBadgeCount", 0);
        const int32_t badge = indexOfName(kBadges, readText(rule, "UnlockBadge"));
        if (needed != 0 && badge >= 0 && int64_t(store.valueOf(0, uint32_t(badge))) < int64_t(needed))
            continue;
        if (store.add(kUnlockBannerPack, i))
            logUnlock(player, kUnlockBannerPack, int32_t(i), 1);
    }
    // Runs even when no pack was added, so the lists also match what the store already held when
    // the check began.
    rebuildBannerSloganLists(player);
}

// Checks the five content kinds against what the profile holds now. No extra distance is passed,
// so event modes are judged by the stored career total.
void UnlockSystem::checkAllContentUnlocks(Player* player)
{
    if (player == nullptr)
        return;
    checkTrioUnlocks(player);
    checkBannerPackUnlocks(player);
    checkChampionshipUnlocks(player);
    checkEventModeUnlocks(player, 0.0f);
    checkRaceModifierUnlocks(player);
}

void UnlockSystem::onChampionshipResult(Player* player, int32_t trophyLevel)
{
    if (!isLocalProfile(player))
        return;
    ExperienceProfileComponent* experience = player->getExperience();
    const CareerProfileComponent* career = player->getCareer();
    // The trophy must be added before the checks, since they read the score and best level from
    // the same experience component. A level outside 1 to 3 adds nothing, but the checks still
    // run.
    if (experience != nullptr && career != nullptr && trophyLevel >= 1 && trophyLevel <= 3)
        experience->addTrophy(int32_t(career->getCurrentChampionship()), trophyLevel);
    checkChampionshipUnlocks(player);
    checkRaceModifierUnlocks(player);
    checkTrioUnlocks(player);
}

// Runs the two checks whose rules read distance or badges. The race's own distance is passed as
// the extra on top of the career total.
void UnlockSystem::onCareerPlayerFinished(Player* player)
{
    if (!isLocalProfile(player))
        return;
    const StatsProfileBlock* stats = player->getStats();
    const StatsTable* race = stats != nullptr ? stats->getTable(kStatsRacePersonal) : nullptr;
    checkEventModeUnlocks(player, race != nullptr ? race->getCell(kStatsRowDistance, 0) : 0.0f);
    checkBannerPackUnlocks(player);
}

// Reports what a locked championship still asks for. It returns false, with the outputs untouched,
// for a missing record or one already unlocked; on true all three are written, and
// goldChampionship is -1 when the rule names none.
bool UnlockSystem::getChampionshipUnlockFields(const Player* player, uint32_t index, int32_t* trophies,
                                               int32_t* trophyLevel, int32_t* goldChampionship) const
{
    CareerProfileComponent* career = player != nullptr ? player->getCareer() : nullptr;
    const ChampionshipRecord* record = career != nullptr ? career->getRecord(index) : nullptr;
    if (record == nullptr || record->locked == 0)
        return false;
    const GameValueCollection rule = GameValueCollection(kChampionships.prefix, kChampionships.type).getRecord(int32_t(index));
    *trophies = readInt(rule, "UnlockTrophies", 0);
    *trophyLevel = readInt(rule, "UnlockTrophyChampionship", 0);
    *goldChampionship = indexOfName(kChampionships, readText(rule, "UnlockGoldChampionship"));
    return true;
}

// The trio counterpart reads its lock from the unlockables store: an entry there means unlocked,
// so the answer is false and the outputs stay as they were.
bool UnlockSystem::getTrioUnlockFields(const Player* player, uint32_t index, int32_t* trophies, int32_t* trophyLevel,
                                       int32_t* championship) const
{
    const UnlockablesProfileComponent* store = player != nullptr ? player->getUnlockables() : nullptr;
    if (store == nullptr || store->contains(kUnlockTrio, index))
        return false;
    const GameValueCollection rule = GameValueCollection(kTrios.prefix, kTrios.type).getRecord(int32_t(index));
    *trophies = readInt(rule, "UnlockTrophies", 0);
    *trophyLevel = readInt(rule, "UnlockChampionshipTrophy", 0);
    *championship = indexOfName(kChampionships, readText(rule, "UnlockChampionship"));
    return true;
}

} // namespace game
