// Number overrides over the loaded tuning: what each kind takes, what is refused and left alone,
// and the malformed entries of the list.
#include "game_values/GameValueOverrides.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;
using gvtest::gvdbFile;

namespace {

// Loads one value for each kind the overrides accept (float, int, bool) and two they refuse (a
// text and a list). The tests apply override lists to this database and compare the values through
// state().
struct OverrideFixture : ::testing::Test {
    OverrideFixture()
    {
        EXPECT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
        const std::vector<uint8_t> file =
            gvdbFile(1, {{"ai.band", GAME_RECORD_FLOAT, "60", ""},
                         {"ai.count", GAME_RECORD_INT, "3", ""},
                         {"ai.on", GAME_RECORD_BOOL, "true", ""},
                         {"ai.name", GAME_RECORD_STRING, "pack", ""},
                         {"ai.curve", GAME_RECORD_FLOAT_LIST, "1,2", ""}});
        EXPECT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        db.setReady();
    }
    ~OverrideFixture() override { db.shutdown(); }
    // One line holding four of the values, so a row can show that its target changed and its
    // neighbours did not. std::to_string prints six decimals, hence "60.000000 3 on pack" after
    // loading. ai.curve is not part of it, so its row rests on the count of values written.
    std::string state()
    {
        return std::to_string(db.find("ai.band")->asFloat()) + " " + std::to_string(db.find("ai.count")->asInt()) + " " +
               (db.find("ai.on")->asBool() ? "on" : "off") + " " + db.find("ai.name")->asText();
    }

    qetest::QeTestPool pool;
    GameValueDatabase db;
};

} // namespace

TEST_F(OverrideFixture, EachNumberKindTakesItsOverrideAndEverythingElseIsLeftAlone)
{
    const std::string untouched = state();
    // written is the number of values the whole list changed; a null state means that the line
    // must equal the one taken before the first row. For example -2.5e1 gives -25 and counts once,
    // and the int beside it makes the count 2. Numbers must fill the whole entry and fit the kind:
    // 3000000000 is above 2147483647, and 1e39 is beyond the largest float.
    struct Case {
        const char* list;
        uint32_t written;
        const char* state;
    } const cases[] = {
        {"ai.band=1000", 1, "1000.000000 3 on pack"},
        {"ai.band=-2.5e1;ai.count=7", 2, "-25.000000 7 on pack"},
        {"ai.on=0", 1, "60.000000 3 off pack"},
        {"ai.count=7.5", 0, nullptr},         // not whole
        {"ai.count=3000000000", 0, nullptr},  // past an int
        {"ai.on=2", 0, nullptr},
        {"ai.name=1", 0, nullptr},            // a text
        {"ai.curve=1", 0, nullptr},           // a list
        {"ai.missing=1", 0, nullptr},
        {"ai.band", 0, nullptr},
        {"=1", 0, nullptr},
        {"ai.band=", 0, nullptr},
        {"ai.band=1x", 0, nullptr},
        {"ai.band=nan", 0, nullptr},
        {"ai.band=inf", 0, nullptr},
        {"ai.band=1e39", 0, nullptr},
        {"ai.band=0x10", 0, nullptr},
        {"AI.band=1", 0, nullptr},            // names are matched as written
        {"ai-band=1", 0, nullptr},
        {"ai band=1", 0, nullptr},
        {"ai.band= 1", 0, nullptr},
        {";;ai.band==1;", 0, nullptr},
        {"ai.missing=1;ai.count=9", 1, "60.000000 9 on pack"}, // a refused entry does not stop the rest
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applyGameValueOverrides(db, c.list), c.written) << c.list;
        EXPECT_EQ(state(), c.state != nullptr ? c.state : untouched) << c.list;
        // Puts the three writable values back, so each row starts from the same state. If that
        // fails the test stops, as later rows would compare against the wrong start.
        applyGameValueOverrides(db, "ai.band=60;ai.count=3;ai.on=1");
        ASSERT_EQ(state(), untouched);
    }
}

// Both sizes include the terminator: a name of kNameBytes - 1 characters fits and one of
// kNameBytes does not. The reader must also report where the next entry starts, and must do so for
// a malformed one: "a;b=2" fails but leaves "b=2".
TEST(GameValueOverride, ANameOrNumberPastItsRoomIsMalformed)
{
    const std::string longName(GameValueOverride::kNameBytes, 'a');
    const std::string longNumber(GameValueOverride::kNumberBytes, '1');
    const std::string fits(GameValueOverride::kNameBytes - 1, 'a');
    struct Case {
        std::string text;
        bool read;
        std::string rest;
    } const cases[] = {
        {longName + "=1", false, ""},
        {"a=" + longNumber, false, ""},
        {fits + "=1;b=2", true, "b=2"},
        {"a=1", true, ""},
        {"a;b=2", false, "b=2"},
    };
    for (const Case& c : cases) {
        GameValueOverride entry;
        // The reader has to set this even when it returns false, since building a std::string from
        // null is undefined. At the end of the list it points at an empty text.
        const char* next = nullptr;
        EXPECT_EQ(readGameValueOverride(c.text.c_str(), &entry, &next), c.read) << c.text;
        EXPECT_EQ(std::string(next), c.rest) << c.text;
    }
}
