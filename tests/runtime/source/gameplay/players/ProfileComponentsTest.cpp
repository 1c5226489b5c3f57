// A local player's profile: the components it owns by kind, their saved bytes, and the profile
// record that strings them together and checks every component's size.
#include "databases/CustomChampionship.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/ProfileSaveRecord.h"
#include "gameplay/players/SaveStorageWorker.h"
#include "support/QeTestPool.h"

#include "base/core/streams/QeMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace game;

namespace {

// The buffer is exactly as large as the component says it needs, and the position check afterwards
// catches one that writes less than that. Callers can therefore rely on fixed offsets in the
// result.
std::vector<uint8_t> saveComponent(const ProfileComponent& component)
{
    std::vector<uint8_t> bytes(component.getSaveSize());
    qevo::QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(component.write(stream), qevo::QE_OK) << component.getName();
    EXPECT_EQ(stream.tell(), bytes.size()) << component.getName();
    return bytes;
}

// Gives the bare payload without the file's header. With no result pointer a failed write fails
// the test at once; with one, the error code goes to the caller instead.
std::vector<uint8_t> saveProfile(Player& player, uint32_t* result = nullptr)
{
    std::vector<uint8_t> bytes(ProfileSaveRecord::payloadSizeOf(player));
    qevo::QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    // The record is made without a player system, so the player to save has to come in as the
    // context argument of the call.
    ProfileSaveRecord record(nullptr);
    const uint32_t err = record.write(0, stream, &player);
    if (result != nullptr)
        *result = err;
    else
        EXPECT_EQ(err, 0u);
    return bytes;
}

// Returns the record's error code rather than checking it, since some tests feed it cut payloads
// and expect a failure. Components read before the cut may already have changed the player.
uint32_t loadProfile(Player& player, const std::vector<uint8_t>& bytes)
{
    qevo::QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    ProfileSaveRecord record(nullptr);
    return record.read(0, stream, &player, kSaveFormatVersion);
}

std::string componentNames(const Player& player)
{
    std::string names;
    for (uint32_t i = 0; i < player.getProfileComponentCount(); ++i)
        names += std::string(names.empty() ? "" : " ") + player.getProfileComponent(i)->getName();
    return names;
}

// Copying the four bytes works at offsets that aren't aligned and reads them in the machine's byte
// order. The caller must keep `at` + 4 within the buffer, as nothing here checks it.
uint32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The order matters as much as the names: the components are written one after another in this
// order, with sizes checked but no names in the payload sizes counted below.
const char* const kLocalProfile = "Unlockables Career Achievements Experience Difficulty TimeTrial GameOptions Stats";

} // namespace

TEST(PlayerProfile, ALocalPlayerOwnsTheSavedPartsInSaveOrderOnlyWhileLocal)
{
    Player player(Player::eTypeProfile);
    EXPECT_EQ(componentNames(player), kLocalProfile);
    // Leaving the local kind drops seven of the eight components, and only the unlockables remain
    // listed. Code holding a pointer to the career must not use it across such a change.
    player.setKind(Player::eTypeAI);
    EXPECT_EQ(componentNames(player), "Unlockables");
    EXPECT_EQ(player.getCareer(), nullptr);
    ASSERT_NE(player.getLoadout(), nullptr) << "every player keeps its loadout";
    player.setKind(Player::eTypeProfile);
    EXPECT_EQ(componentNames(player), kLocalProfile);
    EXPECT_EQ(componentNames(Player(Player::eTypeRemote)), "Unlockables");
}

TEST(PlayerProfile, ANewProfileIsTenThousandFiveHundredSixtyBytesInATwelveThousandByteFile)
{
    Player player(Player::eTypeProfile);
    // The last entry is the statistics component, which is the sum of its four tables, 620 bytes.
    // All eight add up to the 10560 bytes expected below, so a change to one component's size also
    // changes the payload and the stored size.
    const uint32_t sizes[] = {5160, 3232, 736, 276, 40, 480, 16, 100 + 136 + 248 + 136};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(player.getProfileComponent(i)->getSaveSize(), sizes[i]) << player.getProfileComponent(i)->getName();
    EXPECT_EQ(ProfileSaveRecord::payloadSizeOf(player), 10560u);
    // The stored form is 1772 bytes larger than the payload.
    EXPECT_EQ(SaveRecord::storedSizeOf(10560), 12332u);

    PlayerSystem players;
    ProfileSaveRecord record(&players);
    EXPECT_EQ(record.getSize(1), 0u) << "no local profile player yet";
    players.addPlayer(Player::eTypeAI, nullptr);
    players.addPlayer(Player::eTypeProfile, nullptr);
    // The profile player sits in slot 1, yet both arguments give the same size, so the argument
    // doesn't select a player slot here.
    EXPECT_EQ(record.getSize(0), 10560u);
    EXPECT_EQ(record.getSize(1), 10560u);
    EXPECT_STREQ(record.getName(), "ProfileComponen") << "cut to the 16-byte name field";
}

TEST(PlayerProfile, AFullProfileRoundTripsByteForByte)
{
    Player player(Player::eTypeProfile);
    // At least one value is changed in each of the eight components, so that a component left out
    // of the save or load would show up as a difference from a fresh profile.
    player.getUnlockables()->addCount(UnlockablesProfileComponent::kBadges, 7, 3);
    player.getUnlockables()->add(3, 2);
    player.getUnlockables()->selectedBanner = 4;
    player.getCareer()->getRecord(2)->events[5].positions[0] = 1;
    player.getCareer()->getRecord(2)->lowerBestPosition(2);
    player.getAchievements()->set(30, 0x101);
    player.getExperience()->addTrophy(4, 3);
    player.getExperience()->lastDriver = 9;
    player.difficulty.global = 71.5f;
    player.getTimeTrial()->reportTime(1, 4, 83456);
    player.getGameOptions()->brightness = 0.75f;
    player.getStats()->getTable(kStatsCareerPersonal)->setCell(3, 0, 1234.0f);
    player.getStats()->getTable(kStatsTeams)->setCell(14, 3, 2.0f);
    const std::vector<uint8_t> saved = saveProfile(player);

    Player copy(Player::eTypeProfile);
    ASSERT_EQ(loadProfile(copy, saved), 0u);
    // Saving the copy again compares the whole payload in one go. Equal bytes alone would also
    // result if a value were never written, which is why some values are read back one by one
    // below.
    EXPECT_EQ(saveProfile(copy), saved);
    EXPECT_EQ(copy.getUnlockables()->valueOf(0, 7), 3u);
    EXPECT_EQ(copy.getExperience()->getTrophyCount(3), 1u);
    EXPECT_EQ(copy.difficulty.global, 71.5f) << "the computer drivers' record is the saved one";
    EXPECT_EQ(copy.getStats()->getTable(kStatsTeams)->getCell(14, 3), 2.0f);
}

// The badge total the statistics write each race follows every way the counts change, a loaded
// profile's counts included.
TEST(PlayerProfile, TheBadgeTotalFollowsEveryChangeOfTheCounts)
{
    Player player(Player::eTypeProfile);
    UnlockablesProfileComponent& badges = *player.getUnlockables();
    const uint32_t kind = UnlockablesProfileComponent::kBadges;
    struct Step {
        const char* what;
        void (*change)(UnlockablesProfileComponent&);
        uint32_t total;
    };
    // The steps build on each other, so their order can't be changed. Badge 7 goes 3, 5, 5, 1 and
    // badge 9 goes from 1 to gone, which gives the totals 3, 4, 6, 6, 2 and 1; the last step
    // touches another kind and leaves the total at 1.
    const Step steps[] = {
        {"a first award", [](UnlockablesProfileComponent& u) { u.addCount(0, 7, 3); }, 3},
        {"another badge", [](UnlockablesProfileComponent& u) { u.add(0, 9); }, 4},
        {"more of the first", [](UnlockablesProfileComponent& u) { u.addCount(0, 7, 2); }, 6},
        {"an add of a present badge keeps its count", [](UnlockablesProfileComponent& u) { u.add(0, 7); }, 6},
        {"a count set lower", [](UnlockablesProfileComponent& u) { u.setBadgeCount(7, 1); }, 2},
        {"a badge taken away", [](UnlockablesProfileComponent& u) { u.erase(0, 9); }, 1},
        {"another kind's map", [](UnlockablesProfileComponent& u) { u.add(3, 2); }, 1},
    };
    for (const Step& step : steps) {
        step.change(badges);
        EXPECT_EQ(badges.sumOf(kind), step.total) << step.what;
    }
    // Adds 40 to the one badge count left, so the save holds 41. The original is reset after
    // saving, and the copy can have its 41 only from the bytes.
    badges.addCount(kind, 11, 40);
    const std::vector<uint8_t> saved = saveProfile(player);
    badges.reset();
    EXPECT_EQ(badges.sumOf(kind), 0u) << "reset";
    Player copy(Player::eTypeProfile);
    ASSERT_EQ(loadProfile(copy, saved), 0u);
    EXPECT_EQ(copy.getUnlockables()->sumOf(kind), 41u) << "loaded";
}

TEST(PlayerProfile, FixedLayouts)
{
    Player player(Player::eTypeProfile);
    // Game options: 01 0000803F 0000803F 01 0000003F 01 01.
    const uint8_t options[16] = {1, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 1, 0, 0, 0, 0x3F, 1, 1};
    EXPECT_EQ(saveComponent(*player.getGameOptions()), std::vector<uint8_t>(options, options + 16));

    const std::vector<uint8_t> achievements = saveComponent(*player.getAchievements());
    // Each empty pair is eight bytes of 0xFF, and 92 of them make 736. Reading them back must
    // count as no entries, not as 92 entries with odd keys.
    EXPECT_EQ(achievements, std::vector<uint8_t>(736, 0xFF)) << "92 empty pairs";
    qevo::QeMemoryReadStream in(achievements.data(), 736);
    EXPECT_EQ(player.getAchievements()->read(in), qevo::QE_OK);
    EXPECT_EQ(player.getAchievements()->size(), 0u);

    // A championship saves column 0 of each event, the best position and the locked flag.
    CareerProfileComponent career;
    career.getRecord(0)->events[0].positions[0] = 3;
    // This second column must not reach the save. The word at offset 4 is therefore the first
    // column of the next event, still at its reset value of 11, and not this 5.
    career.getRecord(0)->events[0].positions[1] = 5;
    const std::vector<uint8_t> bytes = saveComponent(career);
    EXPECT_EQ(word(bytes, 0), 3u);
    EXPECT_EQ(word(bytes, 4), 11u) << "a reset event";
    // Twenty-four events of four bytes fill the first 96 bytes, followed by the best position and
    // a one-byte flag at 100. One championship thus takes 101 bytes, and the second one's flag is
    // at 101 + 100.
    EXPECT_EQ(word(bytes, 96), 12u);
    EXPECT_EQ(bytes[100], 0) << "the first championship is open";
    EXPECT_EQ(bytes[101 + 100], 1);
}

TEST(PlayerProfile, TrophiesMoveToTheBetterType)
{
    ExperienceProfileComponent experience;
    struct Step {
        int32_t type;
        uint32_t best, bronze, silver, gold;
    };
    // All steps act on the same championship. A silver counts once, the bronze after it is worse
    // and changes nothing, the gold moves the count from silver to gold, and -1 names no trophy
    // and is ignored.
    const Step steps[] = {{2, 2, 0, 1, 0}, {1, 2, 0, 1, 0}, {3, 3, 0, 0, 1}, {-1, 3, 0, 0, 1}};
    for (const Step& step : steps) {
        experience.addTrophy(5, step.type);
        EXPECT_EQ(experience.getBestTrophy(5), step.best) << step.type;
        EXPECT_EQ(experience.getTrophyCount(1), step.bronze) << step.type;
        EXPECT_EQ(experience.getTrophyCount(2), step.silver) << step.type;
        EXPECT_EQ(experience.getTrophyCount(3), step.gold) << step.type;
    }
}

TEST(PlayerProfile, TheCollectorsBitsFollowTheAwardedAchievementsInTheirOwnOrder)
{
    const uint32_t collector = AchievementsProfileComponent::kCollectorAchievement;
    // Achievement 19 + k sets the collector's bit m(k).
    const uint32_t bitOf[AchievementsProfileComponent::kCollectedCount] = {8, 3, 0, 6, 2, 7, 4, 9, 10, 1, 5};
    for (uint32_t k = 0; k < AchievementsProfileComponent::kCollectedCount; ++k) {
        // A new component for each k keeps earlier bits out of the value, so a wrong target can't
        // be hidden by one already set.
        AchievementsProfileComponent achievements;
        achievements.addCollectedAwards(1u << k);
        EXPECT_EQ(achievements.valueOf(collector), 1u << bitOf[k]) << "achievement " << 19 + k;
    }
    AchievementsProfileComponent achievements;
    achievements.addCollectedAwards(0);
    EXPECT_EQ(achievements.size(), 0u) << "no award stores no entry";
    // Bit 30 lies outside the eleven collected ones. It must survive the call below, which shows
    // that the bits are merged into the stored value and don't replace it.
    achievements.set(collector, 1u << 30);
    achievements.addCollectedAwards(0x7FF);
    EXPECT_EQ(achievements.valueOf(collector), (1u << 30) | 0x7FFu) << "stored bits stay";
    EXPECT_EQ(achievements.size(), 1u);
}

TEST(PlayerProfile, AFileThatNamesNoTrophyTypeMovesNoCounter)
{
    ExperienceProfileComponent source;
    std::vector<uint8_t> bytes = saveComponent(source);
    // Overwrites a stored pair with a type that no counter exists for. The loaded 9 is kept as it
    // is, and because 3 is not better than 9, the later trophy neither moves a count nor indexes a
    // counter by 9.
    const uint32_t pair[2] = {6, 9}; // championship 6, best type 9
    memcpy(bytes.data() + 20, pair, 8);
    ExperienceProfileComponent experience;
    qevo::QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    experience.read(in);
    experience.addTrophy(6, 3);
    EXPECT_EQ(experience.getBestTrophy(6), 9u) << "not better than what is stored";
    experience.addTrophy(7, 1);
    EXPECT_EQ(experience.getTrophyCount(1), 1u);
}

TEST(PlayerProfile, OutOfRangeIndicesChangeNothing)
{
    Player player(Player::eTypeAI);
    LoadoutComponent& loadout = *player.getLoadout();
    EXPECT_EQ(loadout.setBought(63), qevo::QE_OK);
    // There are 64 items, numbered 0 to 63, so 64 is the first one refused; likewise 7 is the
    // first slot refused below.
    EXPECT_EQ(loadout.setBought(64), qevo::QE_ENOENT);
    EXPECT_EQ(loadout.setSlot(7, 1), qevo::QE_ENOENT);
    bool bought = false;
    EXPECT_EQ(loadout.isBought(63, &bought), qevo::QE_OK);
    EXPECT_TRUE(bought);
    const std::vector<uint8_t> bytes = saveComponent(loadout);
    // Seven slot words of four bytes come first, empty as 0xFFFFFFFF, and the bought bits follow
    // at offset 28. Item 63 is bit 31 of the second word, so the word at 32 is 0x80000000 and the
    // one at 28 stays 0.
    EXPECT_EQ(word(bytes, 0), 0xFFFFFFFFu);
    EXPECT_EQ(word(bytes, 28), 0u);
    EXPECT_EQ(word(bytes, 32), 0x80000000u);

    TimeTrialProfileBlock times;
    // Valid indices are 0 to 2 for the first argument and 0 to 19 for the second. Both refused
    // calls go just one past the end of one index.
    EXPECT_EQ(times.reportTime(3, 0, 1), qevo::QE_EINVAL);
    EXPECT_EQ(times.reportTime(0, 20, 1), qevo::QE_EINVAL);
    EXPECT_EQ(times.reportTime(2, 19, 500), qevo::QE_OK);
    // A slower time is still reported as success, so the return value doesn't tell a caller
    // whether a record was set.
    EXPECT_EQ(times.reportTime(2, 19, 700), qevo::QE_OK) << "a slower time is not kept";
    uint64_t best = 0;
    EXPECT_EQ(times.getEntry(2, 19, &best), qevo::QE_OK);
    EXPECT_EQ(best, 500u);
    // The second table is addressed with one flat number: row 2, column 19 is 2 * 20 + 19 = 59.
    EXPECT_EQ(times.getSecondTableEntry(59), 500u);
}

// A component that writes or reads one byte short of its size.
struct ShortComponent final : ProfileComponent {
    const char* getName() const override { return "Short"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override { return stream.write("abc", 3); }
    qevo::QEerrno read(qevo::QeStream& stream) override { return stream.skip(3); }
    // Claims 4 bytes while write and read move the stream by 3 and still report success. Only a
    // comparison of the stream position with this size can find the gap.
    uint32_t getSaveSize() const override { return 4; }
};

TEST(PlayerProfile, AComponentShortOfItsSizeFailsTheProfileWith86)
{
    ShortComponent shortOne;
    GameOptionsProfileComponent options;
    // The options component after the short one shows where the walk ends: had it been written
    // too, the position would be past 16 + 3.
    ProfileComponent* const list[] = {&options, &shortOne, &options};
    std::vector<uint8_t> bytes(64);
    qevo::QeMemoryStream out(bytes.data(), 64);
    EXPECT_EQ(ProfileSaveRecord::writeComponents(list, 3, out), ProfileSaveRecord::kSizeMismatch);
    EXPECT_EQ(out.tell(), 16u + 3u) << "the walk stops at the short component";
    qevo::QeMemoryReadStream in(bytes.data(), 64);
    EXPECT_EQ(ProfileSaveRecord::readComponents(list, 3, in), ProfileSaveRecord::kSizeMismatch);

    // The record's walk over a real player: a truncated payload stops at the cut component.
    Player player(Player::eTypeProfile);
    std::vector<uint8_t> saved = saveProfile(player);
    // Ends the payload 100 bytes into the second component, the career, while the unlockables
    // before it are complete.
    saved.resize(5160 + 100);
    Player copy(Player::eTypeProfile);
    EXPECT_NE(loadProfile(copy, saved), 0u);
    saved.resize(5160 + 3232 + 736 + 276 + 40 + 480 + 16 + 100 + 10);
    const uint32_t err = loadProfile(copy, saved);
    EXPECT_NE(err, 0u) << "the statistics tables are cut";
}

TEST(PlayerProfile, AStatsTableOfAnotherShapeIsRefused)
{
    StatsTable table(*statsDefinitionOf(kStatsTracks));
    EXPECT_EQ(table.getSaveSize(), 136u);
    EXPECT_EQ(StatsTable(*statsDefinitionOf(kStatsCareerPersonal)).getSaveSize(), 100u);
    EXPECT_EQ(StatsTable(*statsDefinitionOf(kStatsTeams)).getSaveSize(), 248u);
    table.setCell(1, 1, 61234.0f);
    // The lambda is called on the spot so that the bytes can be const. Each case then damages its
    // own copy and can't affect the next one.
    const std::vector<uint8_t> good = [&] {
        std::vector<uint8_t> bytes(136);
        qevo::QeMemoryStream out(bytes.data(), 136);
        EXPECT_EQ(table.write(out), qevo::QE_OK);
        return bytes;
    }();
    struct Case {
        size_t at;
        uint32_t value;
        qevo::QEerrno expected;
    };
    // The first two words of a table describe its shape, and each case overwrites one of them. A
    // refused table must also take no cells, so cell (1, 1) stays 0 there and is 61234 only where
    // the read succeeds.
    const Case cases[] = {{0, 1, qevo::QE_OK}, {0, 2, StatsTable::kBadTable}, {4, 31, StatsTable::kBadTable}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        memcpy(bytes.data() + c.at, &c.value, 4);
        StatsTable copy(*statsDefinitionOf(kStatsTracks));
        qevo::QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(copy.read(in), c.expected) << c.at << " " << c.value;
        EXPECT_EQ(copy.getCell(1, 1), c.expected == qevo::QE_OK ? 61234.0f : 0.0f);
    }
}

TEST(PlayerProfile, UnlocksNeverPassToTheNextPlayerOfASlotOrProfile)
{
    PlayerSystem players;
    Player* first = players.addPlayer(Player::eTypeProfile, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->addUnlockable(3, 4), qevo::QE_OK);
    // The bytes are saved before the players are released, as the unlock is gone from the slot
    // afterwards. They are loaded again further down.
    const std::vector<uint8_t> withUnlock = saveProfile(*first);
    players.releaseAllPlayers();
    Player* next = players.addPlayer(Player::eTypeProfile, nullptr);
    EXPECT_FALSE(next->hasUnlockable(3, 4)) << "a reused slot starts empty";

    // Loading another profile into a player that has unlocks keeps only the loaded ones.
    Player other(Player::eTypeProfile);
    const std::vector<uint8_t> plain = saveProfile(other);
    // The order is what is tested: first a profile with the unlock, then one without it into the
    // same player. If a read merged with what is there, the unlock would still be present at the
    // end.
    ASSERT_EQ(loadProfile(*next, withUnlock), 0u);
    EXPECT_TRUE(next->hasUnlockable(3, 4));
    ASSERT_EQ(loadProfile(*next, plain), 0u);
    EXPECT_FALSE(next->hasUnlockable(3, 4));
}

TEST(PlayerProfile, AProfileFileReadsBackWholeOrNotAtAll)
{
    qetest::QeTestPool pool;
    PlayerSystem players;
    Player* player = players.addPlayer(Player::eTypeProfile, nullptr);
    player->getExperience()->addTrophy(2, 3);
    player->getGameOptions()->voiceChat = 0;
    ProfileSaveRecord record(&players);
    SaveCollection collection(pool, "Profile", "Profile", "Profile");
    collection.addRecord(&record);
    // The record takes the player to write and to read from this context, so it must point to a
    // current player before the worker is used.
    collection.context.playerContext = player;
    SaveUserInfo user;
    user.setOwner(0x0110000100000001ull);
    SaveStorageWorker worker(pool, user, nullptr);
    worker.setCollection(&collection);
    std::vector<uint8_t> file(collection.getStoredSize());
    ASSERT_EQ(file.size(), 12332u);
    ASSERT_EQ(worker.writeRecord(&record, file.data()), kSaveOk);
    // This payload is taken while the player still has the changed values, to compare with after
    // the slot has been released and read back.
    const std::vector<uint8_t> payload = saveProfile(*player);

    // The same player slot read back from the file: a fresh profile becomes the saved one.
    players.releaseAllPlayers();
    // The new player starts from defaults, so a match with the earlier payload can come only from
    // the file. The context is set again because it has to name the player now in use.
    player = players.addPlayer(Player::eTypeProfile, nullptr);
    collection.context.playerContext = player;
    ASSERT_EQ(worker.readFile(file.data(), uint32_t(file.size())), kSaveOk);
    EXPECT_EQ(saveProfile(*player), payload);

    // A bit flipped anywhere in the payload: 3, and the profile in memory stays as it was.
    player->getGameOptions()->voiceChat = 1;
    const std::vector<uint8_t> before = saveProfile(*player);
    // The payload starts at byte 32 of the file. The three places are its first byte, a byte 7
    // into the career after the 5160 bytes of unlockables, and its last byte, so the check has to
    // cover both ends.
    for (size_t at : {size_t(32), size_t(32 + 5160 + 7), size_t(32 + 10559)}) {
        std::vector<uint8_t> damaged = file;
        damaged[at] ^= 0x10;
        EXPECT_EQ(worker.readFile(damaged.data(), uint32_t(damaged.size())), kSaveBadData) << at;
        EXPECT_EQ(saveProfile(*player), before) << at;
    }
}

// --- The player's own championship: its stored part lives with the player, its events' settings
// with the championship working on it.

TEST(PlayerCustomChampionship, EveryKindKeepsOneOutsideTheSavedList)
{
    Player player(Player::eTypeProfile);
    CustomChampionshipRecord* stored = player.getCustomChampionship();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getSaveSize(), 1932u);
    EXPECT_STREQ(stored->getName(), "CustomChampionship");
    player.setKind(Player::eTypeAI);
    // The pointer itself must be unchanged, not just the contents: code that works on the
    // championship may hold it across a change of kind, unlike pointers to the components that are
    // dropped.
    EXPECT_EQ(player.getCustomChampionship(), stored) << "a common object survives the kind change";
    player.setKind(Player::eTypeProfile);
    EXPECT_EQ(componentNames(player), kLocalProfile) << "the championship is not saved with the profile";
    EXPECT_EQ(ProfileSaveRecord::payloadSizeOf(player), 10560u);
}

TEST(PlayerCustomChampionship, TheStoredPartSavesNamesPositionsAndProgressIn1932Bytes)
{
    CustomChampionshipRecord record;
    EXPECT_EQ(record.appendEvent("oval"), 0);
    // The name has more than 31 characters, so it is cut to 31 and a terminator to fit its 32-byte
    // field.
    EXPECT_EQ(record.appendEvent("a_track_name_well_over_thirty_one_characters"), 1);
    record.setPosition(1, 3, 2);
    record.setCurrentEvent(1);
    record.lowerBestPosition(4);
    // Lower is better here: 4 replaces the starting value, and 6 after it is ignored. The saved
    // word is therefore 4.
    record.lowerBestPosition(6);
    const std::vector<uint8_t> bytes = saveComponent(record);
    ASSERT_EQ(bytes.size(), 1932u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "oval");
    EXPECT_EQ(strlen(reinterpret_cast<const char*>(bytes.data() + 80)), 31u) << "names cut to their slot";
    EXPECT_EQ(word(bytes, 32), 11u) << "a new event's positions";
    // An event takes 80 bytes, a 32-byte name and twelve position words. Position 3 of event 1 is
    // at 80 + 32 + 12 = 124. Twenty-four such events fill 1920 bytes, and three more words bring
    // the total to 1932.
    EXPECT_EQ(word(bytes, 80 + 32 + 4 * 3), 2u);
    EXPECT_EQ(word(bytes, 1920), 2u) << "event count";
    EXPECT_EQ(word(bytes, 1924), 1u) << "current event";
    EXPECT_EQ(word(bytes, 1928), 4u) << "best position";

    CustomChampionshipRecord copy;
    qevo::QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(copy.read(in), qevo::QE_OK);
    EXPECT_EQ(saveComponent(copy), bytes);

    CustomChampionshipRecord untouched;
    // One byte less than the record needs must fail the whole read. The count and best position
    // below still have their starting values, so no part of the file was kept.
    qevo::QeMemoryReadStream cut(bytes.data(), 1931);
    EXPECT_NE(untouched.read(cut), qevo::QE_OK);
    EXPECT_EQ(untouched.getEventCount(), 0u) << "a short read changes nothing";
    EXPECT_EQ(untouched.getBestPosition(), 12);
}

TEST(PlayerCustomChampionship, CountsAndNamesFromAFileAreBoundedWhereUsed)
{
    struct Case {
        uint32_t count, current;
        uint32_t usedCount, usedCurrent;
    };
    // The count is held to at most 24 and the current event to at most the used count. So
    // 0xFFFFFFFF with 99 gives 24 and 24, 2 with 7 gives 2 and 2, and 0 with 5 gives 0 and 0. A
    // current event equal to the count is allowed.
    const Case cases[] = {{3, 1, 3, 1}, {30, 2, 24, 2}, {0xFFFFFFFF, 99, 24, 24}, {2, 7, 2, 2}, {0, 5, 0, 0}};
    for (const Case& c : cases) {
        // With 'x' in every name byte, a name read without a bound would run on into the
        // positions. The length of 31 below shows that the last byte of the field is treated as
        // the end.
        std::vector<uint8_t> bytes(1932, 'x'); // no name carries its terminator
        memcpy(bytes.data() + 1920, &c.count, 4);
        memcpy(bytes.data() + 1924, &c.current, 4);
        CustomChampionshipRecord record;
        qevo::QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(record.read(in), qevo::QE_OK);
        EXPECT_EQ(record.getEventCount(), c.usedCount) << c.count;
        EXPECT_EQ(record.getCurrentEvent(), c.usedCurrent) << c.current;
        // Without this condition, a count of 0 would wrap around in the index below.
        if (c.usedCount != 0) {
            EXPECT_EQ(strlen(record.getEventName(c.usedCount - 1)), 31u);
        }
        // The used count is the first index past the end. Asking for it gives null or 0 instead of
        // reading a slot, even where the file claimed more events.
        EXPECT_EQ(record.getEventName(c.usedCount), nullptr);
        EXPECT_EQ(record.getPosition(c.usedCount, 0), 0);
        EXPECT_EQ(record.appendEvent("oval") < 0, c.usedCount == 24) << c.count;
    }
}

TEST(PlayerCustomChampionship, ThePlayersChampionshipWritesItsEventsIntoThePlayersRecord)
{
    qetest::QeTestPool pool;
    Player player(Player::eTypeProfile);
    CustomChampionshipRecord& stored = *player.getCustomChampionship();
    // The championship works directly on the player's record: names and progress go into `stored`,
    // while the settings of the events stay in the championship. The checks look at both sides
    // after each change.
    CustomChampionship championship(pool, &stored);
    for (const char* track : {"oval", "figure8", "hill"})
        ASSERT_EQ(championship.addEvent(track, 1, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    EXPECT_EQ(stored.getEventCount(), 3u);
    EXPECT_STREQ(stored.getEventName(1), "figure8");

    EXPECT_EQ(championship.removeEvent(0), qevo::QE_OK);
    // After the removal above, two events are left at 0 and 1, so the old index 2 no longer
    // exists.
    EXPECT_EQ(championship.removeEvent(2), qevo::QE_ENOENT);
    EXPECT_STREQ(stored.getEventName(0), "figure8");
    EXPECT_STREQ(championship.getEvent(0)->getTrackName(), "figure8") << "the settings move with their names";
    EXPECT_STREQ(championship.getEvent(1)->getTrackName(), "hill");
    championship.start(1);
    EXPECT_EQ(stored.getCurrentEvent(), 1u);

    // A profile read replaces the slots: the settings made for the old ones no longer answer.
    CustomChampionshipRecord other;
    other.appendEvent("dunes");
    const std::vector<uint8_t> bytes = saveComponent(other);
    qevo::QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    // The read goes into the record behind the championship's back. The event count follows the
    // record at once and is 1, but the settings made for the earlier events must not be given out
    // for "dunes".
    ASSERT_EQ(stored.read(in), qevo::QE_OK);
    EXPECT_EQ(championship.getEventCount(), 1u);
    EXPECT_EQ(championship.getEvent(0), nullptr);
    // The new event goes after the read one, at index 1. Only it has settings, so index 0 keeps
    // answering null and callers have to check for that.
    ASSERT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    EXPECT_EQ(championship.getEvent(0), nullptr) << "the read event has no settings";
    EXPECT_STREQ(championship.getEvent(1)->getTrackName(), "oval");

    championship.clearEvents();
    EXPECT_EQ(stored.getEventCount(), 0u);
    // Clearing must free all the places again, or this loop would fail before it reaches the
    // limit. The add after the loop is the first one too many.
    for (uint32_t i = 0; i < CustomChampionship::kMaxEvents; ++i)
        ASSERT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    EXPECT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_ENOENT);
}

