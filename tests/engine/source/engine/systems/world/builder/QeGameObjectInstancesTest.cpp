/*
 * Reads instance documents from text into an instances asset and checks the resulting list.
 * Attributes become names, flags and a 16-byte id, and the overrides element becomes a tree of
 * named value sets. Reading goes instance by instance, so an error ends it with a code and leaves
 * the instances before it in the list. Each asset draws on a counting pool, which shows whether
 * everything was given back.
 */
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"

#include "QeWorldTestSupport.h"
#include "base/core/values/QeTypedValue.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;
using namespace qetest;

namespace {

QEerrno readInstances(QeTestPool& pool, QeGameObjectInstancesAsset& asset, const std::string& text)
{
    return readInstancesText(pool, asset, text);
}

// Half 0 is the first eight bytes of the id and comes from its first 16 hex digits. The id is a
// byte array, so it is copied out and not read through a cast pointer.
uint64_t half(const QeGameObjectInstance& instance, int i)
{
    uint64_t v;
    memcpy(&v, instance.uniqueId + 8 * i, 8);
    return v;
}

} // namespace

TEST(GameObjectInstances, InstancesAreReadWithIdsFlagsAndOverrides)
{
    QeTestPool pool;
    {
        // The inner scope destroys the asset before the pool's live count is checked.
        QeGameObjectInstancesAsset asset(pool);
        const std::string text =
            "<instances count=\"2\" autoSpawn=\"false\">"
            "<instance name=\"kart_one_with_a_long_name_past_thirty_two\" template=\"kart\" "
            "uniqueid=\"00000000000000010000000000000002\" persist=\"TRUE\" archive=\"1yes\" network=\"no\">"
            "<overrides><values name=\"root\"><value name=\"speed\" type=\"float\" value=\"3\"/></values></overrides>"
            "</instance>"
            "<instance name=\"b\" template=\"kart\" uniqueid=\"000000000000000100000000000000020\" network=\"true\">"
            "<overrides/></instance></instances>";
        ASSERT_EQ(readInstances(pool, asset, text), QE_OK);
        EXPECT_FALSE(asset.list.autoSpawn);
        ASSERT_EQ(asset.list.count(), 2u);
        QeGameObjectInstance& a = asset.list.at(0);
        EXPECT_STREQ(a.name.c_str(), "kart_one_with_a_long_name_past_thirty_two");
        EXPECT_STREQ(a.templateName, "kart");
        EXPECT_EQ(half(a, 0), 1u);
        EXPECT_EQ(half(a, 1), 2u);
        // "TRUE" and "1yes" both count as set and "no" does not, so case and trailing characters
        // make no difference here.
        EXPECT_EQ(a.flags, QE_GAME_OBJECT_PERSIST | QE_GAME_OBJECT_ARCHIVE);
        ASSERT_NE(a.overrides, nullptr);
        ASSERT_NE(a.overrides->getChild("root"), nullptr);
        EXPECT_NE(a.overrides->getChild("root")->getValue("speed"), nullptr);
        QeGameObjectInstance& b = asset.list.at(1);
        EXPECT_EQ(half(b, 0), 0u); // 33 digits: not an id
        EXPECT_EQ(half(b, 1), 0u);
        EXPECT_EQ(b.flags, QE_GAME_OBJECT_NETWORK);
        // Reading keeps only the template's name; the template itself is not looked up yet.
        EXPECT_EQ(b.objectTemplate, nullptr);
        EXPECT_EQ(b.extraScopes, nullptr);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(GameObjectInstances, CountsAndDefaults)
{
    struct Case {
        const char* text;
        QEerrno expect;
        uint32_t count;
        bool autoSpawn;
    };
    // Without attributes the count is 0 and autoSpawn is true, and a failed read leaves that
    // default. Counts may be written in hex, as "0x1", or with a K for 1024. An announced count
    // that the children do not reach is an error, as is one that is no number.
    const Case cases[] = {
        {"<instances/>", QE_OK, 0, true},
        {"<instances count=\"0\" autoSpawn=\"0\"/>", QE_OK, 0, false},
        {"<instances count=\"0x1\"><instance name=\"a\" template=\"t\"><overrides/></instance></instances>", QE_OK, 1, true},
        {"<instances count=\"1K\"/>", QE_EIO, 0, true}, // 1024 announced, none there
        {"<instances count=\"x\"/>", QE_EIO, 0, true},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        QeGameObjectInstancesAsset asset(pool);
        EXPECT_EQ(readInstances(pool, asset, c.text), c.expect) << c.text;
        EXPECT_EQ(asset.list.count(), c.count) << c.text;
        EXPECT_EQ(asset.list.autoSpawn, c.autoSpawn) << c.text;
    }
}

// The count announces two instances. The good one comes first and the bad one second, so exactly
// one must remain whatever is wrong with the second.
TEST(GameObjectInstances, MalformedDocumentsKeepTheInstancesReadBefore)
{
    const std::string good = "<instance name=\"a\" template=\"t\"><overrides/></instance>";
    struct Case {
        const char* what;
        std::string bad;
        QEerrno expect;
    };
    // A missing name or template attribute gives QE_EDOOFUS; wrong or absent elements and
    // unreadable values give QE_EIO.
    const Case cases[] = {
        {"not an instance", "<thing/>", QE_EIO},
        {"missing", "", QE_EIO},
        {"no name", "<instance template=\"t\"><overrides/></instance>", QE_EDOOFUS},
        {"no template", "<instance name=\"b\"><overrides/></instance>", QE_EDOOFUS},
        {"no overrides", "<instance name=\"b\" template=\"t\"/>", QE_EIO},
        {"other than overrides", "<instance name=\"b\" template=\"t\"><values/></instance>", QE_EIO},
        {"bad value", "<instance name=\"b\" template=\"t\"><overrides><value name=\"x\" type=\"bogus\" value=\"1\"/></overrides></instance>", QE_EIO},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        {
            QeGameObjectInstancesAsset asset(pool);
            EXPECT_EQ(readInstances(pool, asset, "<instances count=\"2\">" + good + c.bad + "</instances>"), c.expect)
                << c.what;
            EXPECT_EQ(asset.list.count(), 1u) << c.what;
        }
        // Also covers what the failed instance had allocated before its error was found.
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what;
    }
    QeTestPool pool;
    QeGameObjectInstancesAsset asset(pool);
    // A document with another root element is refused with QE_EDOOFUS, unlike a wrong element
    // inside the right root.
    EXPECT_EQ(readInstances(pool, asset, "<objects/>"), QE_EDOOFUS);
}
