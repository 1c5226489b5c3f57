// Kart-info entries by kart index, the single instance and the race's kart class setting.
#include "databases/KartInfoDatabase.h"

#include "databases/RaceKartClass.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;

// Adds kart entries and reads them back by the order in which they were added, up to the table's
// limit, and checks that a database is the single instance for just as long as it exists. The last
// test sets the race's kart class repeatedly and expects the latest value each time.
TEST(KartInfoDatabase, EntriesByIndexWithCutNamesAndABound)
{
    EXPECT_EQ(KartInfoDatabase::instance(), nullptr);
    {
        KartInfoDatabase db;
        EXPECT_EQ(KartInfoDatabase::instance(), &db);
        const std::string longName(100, 'n');
        ASSERT_EQ(db.addEntry("Standard", "lng_teammod_x"), qevo::QE_OK);
        ASSERT_EQ(db.addEntry(longName.c_str(), nullptr), qevo::QE_OK);
        EXPECT_STREQ(db.findEntry(0)->getHandlingName(), "Standard");
        // The 100-character name comes back as its first 63 characters.
        EXPECT_EQ(std::string(db.findEntry(1)->getHandlingName()), longName.substr(0, 63));
        EXPECT_STREQ(db.findEntry(1)->teamModifierKey, "");
        EXPECT_EQ(db.findEntry(2), nullptr);
        EXPECT_EQ(db.findEntry(-1), nullptr);
        // Two entries are in already, so this fills the remaining places; the add after it must be
        // refused.
        while (db.getCount() < KartInfoDatabase::kMaxEntries)
            ASSERT_EQ(db.addEntry("", ""), qevo::QE_OK);
        EXPECT_EQ(db.addEntry("one more", ""), qevo::QE_ENOSPC);
    }
    EXPECT_EQ(KartInfoDatabase::instance(), nullptr);
}

TEST(RaceKartClass, KeepsTheLastClassSet)
{
    for (int c : {2, 1, 0}) {
        setRaceKartClass(c);
        EXPECT_EQ(raceKartClass(), c);
    }
}
