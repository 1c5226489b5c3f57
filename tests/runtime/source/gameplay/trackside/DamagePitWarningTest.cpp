// The pit-warning type records, factories and no-position marker.
#include "gameplay/trackside/DamagePitWarning.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;

TEST(DamagePitWarning, TypeRecordsNameTheGameComponentAsParent)
{
    struct Case {
        const qevo::QeObjectTypeInfo* type;
        const char *shortName, *className;
    };
    const Case cases[] = {
        {&DamagePitWarningPoint::typeInfo, "DmgPitWarnPnt", "DamagePitWarningPoint"},
        {&DamagePitWarningTrigger::typeInfo, "DmgPitWarnTrig", "DamagePitWarningTrigger"},
    };
    // The short name is the key the factories are found by, so a changed one would break the
    // lookup in the next test as well.
    for (const Case& c : cases) {
        EXPECT_STREQ(c.type->getShortName(), c.shortName);
        EXPECT_STREQ(c.type->getClassName(), c.className);
        EXPECT_EQ(c.type->getParent(), &qevo::QeGameComponent::typeInfo);
        EXPECT_STREQ(c.type->getParent()->getShortName(), "GameComp");
    }
}

TEST(DamagePitWarning, FactoriesCreateTheirComponents)
{
    qetest::QeTestPool pool;
    qevo::QeComponentFactoryList list;
    ASSERT_EQ(registerDamagePitWarningFactories(list, pool), qevo::QE_OK);
    // Registering again on the same list has to succeed, so callers need not track whether it was
    // done already.
    ASSERT_EQ(registerDamagePitWarningFactories(list, pool), qevo::QE_OK); // once per list
    for (const char* name : {"DmgPitWarnPnt", "DmgPitWarnTrig"}) {
        qevo::QeComponentFactory* factory = list.find(name);
        ASSERT_NE(factory, nullptr) << name;
        // The component goes back to the factory that made it and is not deleted directly.
        qevo::QeGameComponent* component = factory->create();
        ASSERT_NE(component, nullptr);
        EXPECT_STREQ(component->getTypeInfo()->getShortName(), name);
        EXPECT_EQ(factory->destroy(component), qevo::QE_OK);
    }
}

TEST(DamagePitWarning, TheNoPositionMarkerIsSixteen1e38)
{
    // The bits are compared through memcpy, which reads them without breaking the aliasing rules
    // and pins the exact float where a comparison with a tolerance would let a neighbour pass.
    for (float element : kNoPositionMarker) {
        uint32_t bits;
        std::memcpy(&bits, &element, sizeof(bits));
        EXPECT_EQ(bits, 0x7E967699u);
    }
    EXPECT_TRUE(isNoPositionMarker(kNoPositionMarker));
    float placed[16];
    std::memcpy(placed, kNoPositionMarker, sizeof(placed));
    // One changed element out of sixteen is enough to make the matrix a real position, so the
    // check has to look at more than the first elements.
    placed[12] = 4.0f;
    EXPECT_FALSE(isNoPositionMarker(placed));
}
