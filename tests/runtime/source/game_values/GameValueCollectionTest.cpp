// Collections over the flat names: records, metadata, counts, nested collections and lookups
// by metadata name.
#include "game_values/GameValueCollection.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;

namespace {

// Compiles a small tuning text into a database file, loads it and walks it through collections. A
// collection holds no records itself: it is a prefix and a name from which flat value names are
// built, so asking for a record or a nested collection just gives another such pair. The database
// must therefore be loaded before a collection is asked for counts or values. The text has two
// records, of which only the first has a nested collection, so that both answers can be checked.
const char kTrios[] = "collection trios TrioDefinition\n"
                      "  record classic\n"
                      "    horn int 3\n"
                      "    collection Part\n"
                      "      record wheel\n"
                      "        size float 0.5\n"
                      "      end\n"
                      "    end\n"
                      "  end\n"
                      "  record sparks\n"
                      "    horn int 4\n"
                      "  end\n"
                      "end\n";

// The pool is declared before the database and so outlives it. The destructor still shuts the
// database down explicitly, while both members exist.
struct CollectionFixture : ::testing::Test {
    CollectionFixture()
    {
        EXPECT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        // The length leaves out the literal's terminating zero, which is not part of the text.
        EXPECT_TRUE(qetool::readTuningSource("trios", kTrios, sizeof(kTrios) - 1, &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    ~CollectionFixture() override { db.shutdown(); }
    qetest::QeTestPool pool;
    GameValueDatabase db;
};

} // namespace

TEST_F(CollectionFixture, RecordsFieldsAndCounts)
{
    GameValueCollection trios("trios", "TrioDefinition");
    EXPECT_TRUE(trios.isValid());
    EXPECT_EQ(trios.getCount(), 2);
    // The count is an ordinary value whose flat name is built from the collection's prefix and
    // name.
    EXPECT_EQ(getGameValue("trios._TrioDefinition_instancecount_")->asInt(), 2);
    GameValueCollection second = trios.getRecord(1);
    // A record is named by the collection name and its index from 0, and keeps the collection's
    // prefix; "sparks" is only its metadata.
    EXPECT_STREQ(second.getName(), "TrioDefinition_1");
    EXPECT_STREQ(second.getPrefix(), "trios");
    EXPECT_STREQ(second.getMetadataName(), "sparks");
    EXPECT_EQ(second.getValue("horn")->asInt(), 4);
    EXPECT_EQ(second.findValue("colour"), nullptr) << "findValue answers null for a missing field";
    EXPECT_NE(second.getValue("colour"), nullptr) << "getValue answers an empty handle";

    GameValueCollection first = trios.getRecord(0);
    EXPECT_TRUE(first.hasSubCollection("Part"));
    EXPECT_FALSE(second.hasSubCollection("Part"));
    GameValueCollection parts = first.getSubCollection("Part");
    // The nested prefix joins the parent record's prefix and name with a dot, which keeps equal
    // names in different records apart.
    EXPECT_STREQ(parts.getPrefix(), "trios.TrioDefinition_0");
    EXPECT_EQ(parts.getCount(), 1);
    EXPECT_EQ(parts.getRecord(0).getValue("size")->asFloat(), 0.5f);
    EXPECT_STREQ(parts.getRecord(0).getMetadataName(), "wheel");
}

TEST_F(CollectionFixture, CountsAreCachedAndRecordsFoundByMetadata)
{
    GameValueCollection trios("trios", "TrioDefinition");
    bool found = false;
    // The search goes through the records by index, so it also makes this collection read and keep
    // its count of 2, which matters further down.
    GameValueCollection sparks = trios.findRecord("sparks", &found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(sparks.getName(), "TrioDefinition_1");
    EXPECT_EQ(trios.findRecordIndex("classic"), 0);
    EXPECT_EQ(trios.findRecordIndex("Classic"), -1) << "metadata names compare case by case";
    // A failed search clears the flag, which was still true from the search above, and returns an
    // invalid collection.
    GameValueCollection none = trios.findRecord("nope", &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(none.isValid());
    EXPECT_STREQ(none.getName(), "Invalid");

    // The count was read once: a later layer changing it is not seen by this collection.
    const std::vector<uint8_t> more = gvtest::gvdbFile(2, {{"trios._TrioDefinition_instancecount_", 0, "5", ""}});
    ASSERT_EQ(db.readFile(more.data(), uint32_t(more.size())), qevo::QE_OK);
    EXPECT_EQ(trios.getCount(), 2);
    // A new collection has nothing cached and reads the 5 of the later layer.
    EXPECT_EQ(GameValueCollection("trios", "TrioDefinition").getCount(), 5);
}

TEST_F(CollectionFixture, AbsentCollectionsProbeNothing)
{
    GameValueCollection absent("karts", "KartDefinition");
    // Empty handles take memory from the pool, so an unchanged live count shows that no lookup
    // took place.
    const int before = pool.getLiveCount();
    EXPECT_EQ(absent.findRecordIndex("anything"), -1);
    EXPECT_EQ(absent.getCount(), 0);
    EXPECT_EQ(pool.getLiveCount(), before) << "no record was looked up, so no empty handle was made";

    GameValueCollection invalid;
    EXPECT_FALSE(invalid.isValid());
    EXPECT_STREQ(invalid.getPrefix(), "Invalid");
    EXPECT_EQ(invalid.getCount(), 0);

    // Longer than a name can be, for prefix and name alike.
    const std::string longName(200, 'a');
    GameValueCollection cut(longName.c_str(), longName.c_str());
    EXPECT_EQ(std::string(cut.getPrefix()).size(), 127u) << "names are cut to 127 characters";
    // Building a record name from names already at the limit must still give a usable collection,
    // here with count 0.
    EXPECT_EQ(cut.getRecord(3).getCount(), 0);
}
