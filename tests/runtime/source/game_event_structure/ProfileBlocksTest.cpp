// The profile's save blocks: what each writes, that a save reads back whole, and that a cut or
// failing stream gives its error with the block at its defaults.
#include "game_event_structure/ProfileBlocks.h"

#include "base/core/streams/QeMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace game;
using qevo::QeMemoryReadStream;
using qevo::QeMemoryStream;

namespace {

// Saves a profile block into a buffer of exactly the size it announces, and expects the write to
// succeed and fill it to the last byte. The tests compare these bytes with the expected layout, or
// read them into a second block to see what survives. Cut or failing streams must give an error
// and put the block back to its defaults, so that no half-read state remains.
std::vector<uint8_t> save(const ProfileComponent& block)
{
    std::vector<uint8_t> bytes(block.getSaveSize());
    QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(block.write(stream), qevo::QE_OK) << block.getName();
    EXPECT_EQ(stream.tell(), bytes.size()) << block.getName();
    return bytes;
}

// A table that saves `size` bytes of `fill` and can be told to fail.
struct TestTable final : ProfileStatsTable {
    qevo::QEerrno write(qevo::QeStream& stream) const override
    {
        // Fails before anything is written, so a failing table leaves the stream where it was.
        if (writeError != 0)
            return writeError;
        std::vector<uint8_t> bytes(size, fill);
        return stream.write(bytes.data(), size);
    }
    qevo::QEerrno read(qevo::QeStream& stream) override
    {
        std::vector<uint8_t> bytes(size);
        qevo::QEerrno err = stream.readExact(bytes.data(), size);
        // The fill changes only after a complete read. It is taken from the first byte, so size
        // must be at least 1.
        if (err == qevo::QE_OK)
            fill = bytes[0];
        return err;
    }
    uint32_t getSaveSize() const override { return size; }
    void setDefaults() override { fill = 0; }
    uint32_t size = 4;
    uint8_t fill = 0;
    qevo::QEerrno writeError = qevo::QE_OK;
};

} // namespace

TEST(DifficultyProfileBlock, DefaultsAndAbilityPerRaceMode)
{
    DifficultyProfileBlock block;
    EXPECT_STREQ(block.getName(), "Difficulty");
    EXPECT_EQ(block.getSaveSize(), 40u);
    EXPECT_EQ(block.getGlobalAbility(), 60.0f);
    EXPECT_EQ(block.getHistory(), 0.0f);
    EXPECT_EQ(block.getRaceModeAbility(3), 70.0f);
    block.setRaceModeValue(3, 5.0f);
    // Valid modes are 0 to 7; the write is dropped and reading mode 8 gives 0.
    block.setRaceModeValue(8, 99.0f); // no such mode
    // A stored 5 lowers the mode's ability from 70 to 65.
    EXPECT_EQ(block.getRaceModeAbility(3), 65.0f);
    EXPECT_EQ(block.getRaceModeValue(8), 0.0f);
}

TEST(DifficultyProfileBlock, SavesFieldByFieldAndReadsBack)
{
    DifficultyProfileBlock block;
    block.setGlobalAbility(1.0f);
    block.setHistory(2.0f);
    // With the two values above, this gives the ten floats the distinct values 1 to 10, so a
    // swapped or skipped field would show. Ten floats of 4 bytes make the 40 bytes.
    for (uint32_t i = 0; i < 8; ++i)
        block.setRaceModeValue(i, float(i + 3));
    const std::vector<uint8_t> bytes = save(block);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0, 0, 0x80, 0x3f}))
        << "1.0 little-endian first";
    DifficultyProfileBlock copy;
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(copy.read(in), qevo::QE_OK);
    EXPECT_EQ(copy.getGlobalAbility(), 1.0f);
    EXPECT_EQ(copy.getHistory(), 2.0f);
    EXPECT_EQ(copy.getRaceModeValue(7), 10.0f);
}

TEST(TimeTrialProfileBlock, RoundTripsItsFirstTableOnly)
{
    TimeTrialProfileBlock block;
    // Covers three tables of 20 entries, 8 bytes each, hence 480 bytes. The high word alternates
    // so that both halves of an entry are checked.
    for (uint32_t i = 0; i < 60; ++i)
        block.setEntry(i, 1000 + i, i % 2 == 0 ? 0x80000000u : 0u);
    const std::vector<uint8_t> bytes = save(block);
    ASSERT_EQ(bytes.size(), 480u);
    TimeTrialProfileBlock copy;
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(copy.read(in), qevo::QE_OK);
    EXPECT_EQ(save(copy), bytes) << "the first table reads back as written";
    // The second table is not part of the save, so the copy still has its initial value there.
    for (uint32_t i = 0; i < 60; ++i)
        EXPECT_EQ(copy.getSecondTableEntry(i), TimeTrialProfileBlock::kNoTime) << i;
}

TEST(TimeTrialProfileBlock, GetEntryByTableAndIndex)
{
    TimeTrialProfileBlock block;
    // Entries are set by flat number, table * 20 + index, so this is entry 59, the last one.
    block.setEntry(2 * 20 + 19, 7, 1);
    uint64_t entry = 0;
    ASSERT_EQ(block.getEntry(2, 19, &entry), qevo::QE_OK);
    // The second argument of setEntry is the low half of the entry and the third is the high half.
    EXPECT_EQ(entry, (uint64_t(1) << 32) | 7);
    ASSERT_EQ(block.getEntry(0, 0, &entry), qevo::QE_OK);
    EXPECT_EQ(entry, TimeTrialProfileBlock::kNoTime);
    struct Case {
        uint32_t table, index;
    };
    // Each bound is tested alone. Table 0 with index 20 would land on flat entry 20, which exists,
    // so the index needs its own check.
    for (const Case& c : {Case{3, 0}, Case{0, 20}, Case{3, 20}}) {
        entry = 42;
        EXPECT_EQ(block.getEntry(c.table, c.index, &entry), qevo::QE_EINVAL) << c.table << "," << c.index;
        EXPECT_EQ(entry, 42u) << "output left alone";
    }
}

TEST(ProfileBlocks, ACutSaveGivesAnErrorAndTheDefaults)
{
    DifficultyProfileBlock difficulty;
    difficulty.setGlobalAbility(3.0f);
    TimeTrialProfileBlock timeTrial;
    timeTrial.setEntry(0, 5, 0);
    ProfileComponent* blocks[] = {&difficulty, &timeTrial};
    for (ProfileComponent* block : blocks) {
        std::vector<uint8_t> bytes = save(*block);
        // Nothing, a partial first field, and all but the last byte. In the last case most fields
        // could be read, and they must still go back to defaults.
        for (uint32_t cut : {0u, 1u, uint32_t(bytes.size()) - 1}) {
            QeMemoryReadStream in(bytes.data(), cut);
            EXPECT_NE(block->read(in), qevo::QE_OK) << block->getName() << " cut at " << cut;
        }
    }
    EXPECT_EQ(difficulty.getGlobalAbility(), 60.0f);
    uint64_t entry = 0;
    ASSERT_EQ(timeTrial.getEntry(0, 0, &entry), qevo::QE_OK);
    EXPECT_EQ(entry, TimeTrialProfileBlock::kNoTime);
}

TEST(StatsProfileBlock, SavesTheSecondThirdFourthAndSixthTables)
{
    TestTable tables[6];
    ProfileStatsTable* list[6];
    for (int i = 0; i < 6; ++i) {
        // Each table gets its own fill and size, so the saved bytes show which tables were written
        // and in what order.
        tables[i].fill = uint8_t(i + 1);
        tables[i].size = uint32_t(i + 1);
        list[i] = &tables[i];
    }
    StatsProfileBlock block(list);
    EXPECT_STREQ(block.getName(), "Stats");
    EXPECT_EQ(block.getSaveSize(), 2u + 3u + 4u + 6u);
    const std::vector<uint8_t> bytes = save(block);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 2, 3, 3, 3, 4, 4, 4, 4, 6, 6, 6, 6, 6, 6}));

    // Two saved tables fail with different errors. Getting the second error back shows that
    // writing goes on after the first failure.
    tables[2].writeError = qevo::QE_EIO;
    tables[5].writeError = qevo::QE_ENOSPC;
    std::vector<uint8_t> scratch(64);
    QeMemoryStream out(scratch.data(), uint32_t(scratch.size()));
    EXPECT_EQ(block.write(out), qevo::QE_ENOSPC) << "the last table that failed";

    // Seven of the 15 bytes: the tables of 2 and 3 bytes fit, and the next gets 2 of its 4.
    QeMemoryReadStream cut(bytes.data(), 7);
    EXPECT_NE(block.read(cut), qevo::QE_OK);
    // The tables that were read in full must be reset too. Tables 0 and 4 are not saved, so they
    // are left out.
    for (int i : {1, 2, 3, 5})
        EXPECT_EQ(tables[i].fill, 0) << "table " << i << " back at its defaults";
}
