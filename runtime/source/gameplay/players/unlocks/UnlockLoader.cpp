// The unlock definitions loader: the five "unlocks.*" collections become badge rules, achievement
// rules and badge titles, one record per frame so several hundred records never stall a frame.
// The collections are outside input: counts are bounded, names checked, and a malformed record
// leaves out what it cannot give rather than failing the load.
#include "gameplay/players/unlocks/UnlockSystem.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "game_values/GameValue.h"
#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/players/unlocks/UnlockRule.h"

#include <cstdio>
#include <new>

namespace game {

namespace {

struct CollectionName {
    const char* prefix;
    const char* type;
};
// Row order is tied to the collection enumerators: openCollections opens collections[c] from row
// c, while the loading code picks collections by enumerator, so a moved row would feed one kind of
// record to another kind's loader.
const CollectionName kCollections[UnlockSystem::eCollectionCount] = {
    {"unlocks.unlock_conditions", "Condition"},
    {"unlocks.unlockables.Badge", "Badge"},
    {"unlocks.achievements_conditions", "Achievement_Condition"},
    {"unlocks.unlockables.Achievements", "Achievement"},
    {"unlocks.badge_titles", "BadgeTitle"},
};

// More records than any rule set holds: a larger count is a damaged file, not content.
constexpr int32_t kMaxRecords = 4096;

const char* const kKnowHowName = "Know-how";
const char* const kGiftOfGivingName = "Gift of Giving";
const char* const kBadgeCollectorName = "They see you Rollin";

// A missing field reads as 0, which callers can't tell from a stored 0. A record without
// _racemode_condition therefore gives 0, not the -1 that makes loadBadgeRule leave it out.
int32_t readInt(const GameValueCollection& record, const char* field)
{
    const GameValue* value = record.getValue(field);
    return value != nullptr ? value->asInt() : 0;
}

bool readBool(const GameValueCollection& record, const char* field)
{
    const GameValue* value = record.getValue(field);
    return value != nullptr && value->asBool();
}

float readFloat(const GameValueCollection& record, const char* field)
{
    const GameValue* value = record.getValue(field);
    return value != nullptr ? value->asFloat() : 0.0f;
}

const char* readText(const GameValueCollection& record, const char* field)
{
    const GameValue* value = record.getValue(field);
    const char* text = value != nullptr ? value->asText() : nullptr;
    return text != nullptr ? text : "";
}

// Builds the rule in pool memory with placement new, so it must go back through dropRule with the
// same pool, not delete. Null when the pool has no room; no constructor has run then.
template <class Rule>
Rule* makeRule(qevo::QeIAllocPool& pool, UnlockSystem& system)
{
    void* memory = pool.allocate(sizeof(Rule), alignof(Rule));
    return memory != nullptr ? new (memory) Rule(pool, system) : nullptr;
}

// The destructor is called by hand, since the pool only takes back the memory and would not
// release what the rule itself holds.
template <class Rule>
void dropRule(qevo::QeIAllocPool& pool, Rule* rule)
{
    rule->~Rule();
    pool.deallocate(rule);
}

} // namespace

void UnlockSystem::openCollections()
{
    for (uint32_t c = 0; c < eCollectionCount; ++c) {
        collections[c] = GameValueCollection(kCollections[c].prefix, kCollections[c].type);
        int32_t count = collections[c].getCount();
        if (count < 0 || count > kMaxRecords) {
            qevo::qeTraceChannel("UNLOCK", "%s holds %d records; read as %d\n", kCollections[c].prefix, int(count),
                           int(count < 0 ? 0 : kMaxRecords));
            // Bounded once here, so that loadNextDefinition and the name lookups can rely on
            // collectionCounts: -5 becomes 0, and 5000 becomes 4096 with the records past that
            // left unloaded.
            count = count < 0 ? 0 : kMaxRecords;
        }
        collectionCounts[c] = count;
    }
    // These lookups need their collections open, so they follow the loop. They are repeated at
    // each opening because changed data may hold the same records at other indices.
    knowHowBadge = collections[eBadges].findRecordIndex(kKnowHowName);
    giftOfGivingBadge = collections[eBadges].findRecordIndex(kGiftOfGivingName);
    badgeCollectorAchievement = collections[eAchievements].findRecordIndex(kBadgeCollectorName);
}

void UnlockSystem::onGameValuesChanged()
{
    if (badgeRules == nullptr)
        return;
    // Rebuilt from empty lists: appending to the old rules would award every badge twice.
    destroyRules();
    openCollections();
    activeBadgeRuleCount = 0;
    // Loading starts over from the first record, also when the previous load was still under way;
    // the rules then return one loadNextDefinition call at a time.
    loadPosition = 0;
}

// Handles one record per call and returns true while more remain. loadPosition runs through three
// collections laid end to end; badges and achievements have no turn, as they are only looked up.
bool UnlockSystem::loadNextDefinition()
{
    if (loadPosition == kLoadComplete)
        return false;
    const int32_t badgeRuleRecords = collectionCounts[eBadgeRules];
    const int32_t achievementRuleRecords = collectionCounts[eAchievementRules];
    const int32_t titleRecords = collectionCounts[eBadgeTitles];
    // p becomes the index within the collection the position falls in. With 10 badge rules, 4
    // achievement rules and 3 titles, position 12 drops to 2 and loads achievement rule 2;
    // position 15 drops to 5, then to 1, and loads title 1.
    int32_t p = loadPosition;
    if (p < badgeRuleRecords)
        loadBadgeRule(p);
    else if ((p -= badgeRuleRecords) < achievementRuleRecords)
        loadAchievementRule(p);
    else if ((p -= achievementRuleRecords) < titleRecords)
        loadBadgeTitle(p);
    if (++loadPosition >= badgeRuleRecords + achievementRuleRecords + titleRecords)
        finishLoading();
    return loadPosition != kLoadComplete;
}

void UnlockSystem::finishLoading()
{
    const uint32_t rules = getBadgeRuleCount() > getAchievementRuleCount() ? getBadgeRuleCount() : getAchievementRuleCount();
    // Rounded up so that kSlices slices cover the longer of the two rule lists; rounding down
    // could leave the last rules outside. Ten rules in, say, four slices give a size of 3.
    sliceSize = (rules + kSlices - 1) / kSlices;
    loadPosition = kLoadComplete;
}

void UnlockSystem::loadBadgeRule(int32_t index)
{
    GameValueCollection record = collections[eBadgeRules].getRecord(index);
    const bool sharing = readBool(record, "_sharing_counter");
    const int32_t required = readInt(record, "_counter");
    const bool once = readBool(record, "_once");
    const int32_t raceMode = readInt(record, "_racemode_condition");
    const bool notify = readBool(record, "_notify");
    // A race mode of -1 switches the record off: no rule, and not counted as active.
    if (raceMode == -1)
        return;
    ++activeBadgeRuleCount;
    const bool afterFinish = readBool(record, "_allowed_ooe");
    const char* badgeName = readText(record, "_unlock_badge");
    const int32_t badge = badgeName[0] != '\0' ? collections[eBadges].findRecordIndex(badgeName) : -1;
    if (badge < 0)
        return;
    BadgeUnlockRule* rule = makeRule<BadgeUnlockRule>(*pool, *this);
    // A null rule ends the test early, so a rule that is not null inside this block is one the
    // list refused. Nothing else holds it, and it has to be dropped here.
    if (rule == nullptr || badgeRules->pushBack(rule) != qevo::QE_OK) {
        qevo::qeTraceChannel("UNLOCK", "no memory for badge rule %d; left out\n", int(index));
        if (rule != nullptr)
            dropRule(*pool, rule);
        return;
    }
    rule->sharing = sharing;
    // A negative count becomes 0; cast directly, -1 would turn into 4294967295.
    rule->requiredCount = required > 0 ? uint32_t(required) : 0;
    rule->once = once;
    rule->notify = notify;
    rule->raceModeMask = unlockRaceModeMask(raceMode);
    rule->allowedAfterFinish = afterFinish;
    rule->badge = badge;
    addMonitors(*rule, record);
}

void UnlockSystem::loadAchievementRule(int32_t index)
{
    GameValueCollection record = collections[eAchievementRules].getRecord(index);
    const int32_t required = readInt(record, "_counter");
    const int32_t allCounter = readInt(record, "_all_counter");
    const GameValue* maskValue = record.findValue("_all_mask");
    const int32_t allMask = maskValue != nullptr ? maskValue->asInt() : 0;
    const bool sharing = readBool(record, "_sharing_target");
    const bool afterFinish = readBool(record, "_allowed_ooe");
    const int32_t raceMode = readInt(record, "_racemode_condition");
    const char* name = readText(record, "_achievement_unlock");
    const int32_t achievement = name[0] != '\0' ? collections[eAchievements].findRecordIndex(name) : -1;
    if (achievement < 0)
        return;
    uint32_t mask = uint32_t(allMask);
    // Without an explicit mask the lowest allCounter bits are set: 3 gives (1 << 3) - 1 = 7. From
    // 32 up the full mask is written out, because shifting a 32-bit value by 32 is undefined.
    if (mask == 0 && allCounter > 0)
        mask = allCounter >= 32 ? 0xFFFFFFFFu : (1u << allCounter) - 1u;
    AchievementUnlockRule* rule = makeRule<AchievementUnlockRule>(*pool, *this);
    if (rule == nullptr || achievementRules->pushBack(rule) != qevo::QE_OK) {
        qevo::qeTraceChannel("UNLOCK", "no memory for achievement rule %d; left out\n", int(index));
        if (rule != nullptr)
            dropRule(*pool, rule);
        return;
    }
    rule->requiredCount = required > 0 ? uint32_t(required) : 0;
    rule->sharing = sharing;
    rule->allowedAfterFinish = afterFinish;
    rule->raceModeMask = unlockRaceModeMask(raceMode);
    rule->achievement = achievement;
    rule->allMask = mask;
    addMonitors(*rule, record);
}

// Called once the rule is already in its list, so an unknown kind or a failed monitor is only
// reported, and the rule stays with the monitors it did get.
void UnlockSystem::addMonitors(UnlockRule& rule, GameValueCollection& record)
{
    char field[32];
    for (uint32_t m = 1; m <= UnlockRule::kMaxMonitors; ++m) {
        std::snprintf(field, sizeof(field), "_monitor_%u", m);
        const char* kind = readText(record, field);
        // An empty slot is passed over, not taken as the end: _monitor_1 and _monitor_3 may be
        // filled without _monitor_2.
        if (kind[0] == '\0')
            continue;
        const UnlockMonitorCreator creator = findUnlockMonitorCreator(kind);
        if (creator == nullptr) {
            qevo::qeTraceChannel("UNLOCK", "%s: no monitor kind \"%s\"\n", record.getName(), kind);
            continue;
        }
        const char* texts[3];
        for (uint32_t p = 1; p <= 3; ++p) {
            std::snprintf(field, sizeof(field), "_value_%u_%u", m, p);
            texts[p - 1] = readText(record, field);
        }
        std::snprintf(field, sizeof(field), "_timer_%u", m);
        const float timer = readFloat(record, field);
        std::snprintf(field, sizeof(field), "_min_timer_%u", m);
        const float minTimer = readFloat(record, field);
        if (rule.addMonitor(creator, texts, timer, minTimer) != qevo::QE_OK)
            qevo::qeTraceChannel("UNLOCK", "%s: no memory for monitor %u\n", record.getName(), m);
    }
}

void UnlockSystem::loadBadgeTitle(int32_t index)
{
    GameValueCollection record = collections[eBadgeTitles].getRecord(index);
    BadgeTitleDefinition title = {};
    // titleName takes a record index. The position in titleDefinitions would not do, as it shifts
    // once a title has been left out.
    title.record = index;
    char field[32];
    for (uint32_t i = 0; i < BadgeTitleDefinition::kMaxPairs; ++i) {
        std::snprintf(field, sizeof(field), "badge_%u", i);
        const char* name = readText(record, field);
        const int32_t badge = name[0] != '\0' ? collections[eBadges].findRecordIndex(name) : -1;
        if (badge < 0)
            continue;
        // The significance keeps the badge field's own number while the pairs are packed to the
        // front: if badge_0 is unknown and badge_1 is found, pair 0 holds badge_1 with
        // significance_1. pairCount never passes i, so the writes stay within kMaxPairs.
        std::snprintf(field, sizeof(field), "significance_%u", i);
        title.badge[title.pairCount] = badge;
        title.significance[title.pairCount] = readInt(record, field);
        ++title.pairCount;
    }
    if (titleDefinitions->pushBack(title) != qevo::QE_OK)
        qevo::qeTraceChannel("UNLOCK", "no memory for badge title %d; left out\n", int(index));
}

// Takes a record index and answers an empty text outside the bounded count, so the -1 kept for an
// unknown badge needs no check first.
const char* UnlockSystem::badgeName(int32_t badge)
{
    if (badge < 0 || badge >= collectionCounts[eBadges])
        return "";
    const char* name = collections[eBadges].getRecord(badge).getMetadataName();
    return name != nullptr ? name : "";
}

const char* UnlockSystem::titleName(int32_t title)
{
    if (title < 0 || title >= collectionCounts[eBadgeTitles])
        return "";
    const char* name = collections[eBadgeTitles].getRecord(title).getMetadataName();
    return name != nullptr ? name : "";
}

} // namespace game
