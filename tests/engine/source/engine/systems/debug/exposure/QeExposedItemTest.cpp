// Exposed items: change tracking, the variant encoding and ids; the manager's instances without
// a link.
#include "engine/systems/debug/exposure/QeExposedItem.h"

#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "support/QeTestPool.h"

#include "dnet_exposure.pb-c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

// Wraps a variant in a change message marked as VARIANT. Only the pointer is stored, so the
// variant must outlive the message, and edits made to it later show through. The tracking test
// relies on this when it shortens the length and sends the same message again.
Qevo__Proto__Exposure__ClassItemChanged changeOf(Qevo__Proto__Variant__VariantValue* variant)
{
    Qevo__Proto__Exposure__ClassItemChanged change = QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED__INIT;
    change.itemtype = QEVO__PROTO__EXPOSURE__EXPOSE_CLASS_ITEM__EXPOSED_TYPE__VARIANT;
    change.variant = variant;
    return change;
}

} // namespace

TEST(QeExposedItem, ChangesAreTrackedUntilUpdate)
{
    // Declared outside the inner block so that the items are destroyed before the live count is
    // read at the end; with both in one scope the count would still include whatever the items
    // hold.
    qetest::QeTestPool pool;
    {
        int value = 3;
        // The item works on the address of value, so setValue and deserialise write straight into
        // the local, which has to outlive the item.
        QeExposedItem<int> item(pool, &value, "Count", "How many", "", 0, 0);
        EXPECT_FALSE(item.hasChanged());
        item.setValue(9); // set by the owner's own hand: nothing to report
        EXPECT_EQ(value, 9);
        EXPECT_FALSE(item.hasChanged());

        uint8_t bytes[4];
        int32_t twelve = 12;
        memcpy(bytes, &twelve, 4);
        Qevo__Proto__Variant__VariantValue variant = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
        variant.valuebuffer.data = bytes;
        variant.valuebuffer.len = 4;
        Qevo__Proto__Exposure__ClassItemChanged change = changeOf(&variant);
        ASSERT_EQ(item.deserialise(change), QE_OK);
        EXPECT_EQ(value, 12);
        EXPECT_TRUE(item.hasChanged()); // the tool's value goes back to it at the next update
        EXPECT_TRUE(item.hasChanged());
        item.update();
        EXPECT_FALSE(item.hasChanged());

        // Three bytes cannot fill a four-byte int, so the change is refused and value keeps its
        // 12. The null variant that follows is accepted instead, and writes nothing.
        variant.valuebuffer.len = 3;
        EXPECT_EQ(item.deserialise(change), QE_EIO);
        EXPECT_EQ(value, 12);
        change.variant = nullptr;
        EXPECT_EQ(item.deserialise(change), QE_OK);
        EXPECT_EQ(value, 12);

        // NaN compares unequal to itself, so the item still reports a change after update() has
        // run. Three rounds show that update() cannot settle it, unlike the int above.
        float nan = NAN;
        QeExposedItem<float> floating(pool, &nan, "NaN", "", "", 0, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(floating.hasChanged()) << i;
            floating.update();
        }

        bool flag = false;
        QeExposedItem<bool> boolean(pool, &flag, "On", "", "", 0, 0);
        uint8_t two = 2; // whatever byte the wire holds, the bool gets 0 or 1
        variant.valuebuffer.data = &two;
        variant.valuebuffer.len = 1;
        change.variant = &variant;
        ASSERT_EQ(boolean.deserialise(change), QE_OK);
        // The stored byte is read through memcpy because testing the bool itself could not tell a
        // 1 from a raw 2 copied off the wire.
        uint8_t stored;
        memcpy(&stored, &flag, 1);
        EXPECT_EQ(stored, 1);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeExposedItem, SerialisesItsFieldsAndValue)
{
    qetest::QeTestPool pool;
    float value = 2.5f;
    bool flag = true;
    QeExposedItem<float> item(pool, &value, "Distance", "Camera distance", "MIN=1f", 4, 1);
    QeExposedItem<bool> plain(pool, &flag, "On", "", "", 0, 0);
    QeExposedGroupMarker begin(pool, "Group", true);
    QeExposedFunction function(pool, "Reset", "Resets it");
    // One row per kind of item with the fields expected in its message. A valueBytes of 0 means
    // that no variant may be attached, and typeUID is then not looked at.
    struct Case {
        QeExposedItemBase* item;
        uint32_t type, ui, typeUID;
        const char* params;
        size_t valueBytes;
    };
    // The type ids are the type's name with its first letter in the lowest byte: 0x66 'f', 0x70
    // 'p', 0x33 '3', 0x32 '2' make 0x32337066. The ui value of a value item is its last
    // constructor argument, 1 for item and 0 for plain, while markers and functions report 7 and
    // 6.
    const Case cases[] = {
        {&item, 1, 1, 0x32337066u, "MIN=1f", 4}, // "fp32"
        {&plain, 1, 0, 0x6c6f6f62u, "", 1},      // "bool"
        {&begin, 3, 7, 0, "", 0},
        {&function, 2, 6, 0, "", 0},
    };
    for (const Case& c : cases) {
        Qevo__Proto__Exposure__ExposeClassItem message = QEVO__PROTO__EXPOSURE__EXPOSE_CLASS_ITEM__INIT;
        ASSERT_EQ(c.item->serialise(message), QE_OK);
        EXPECT_EQ(message.itemuid, c.item->getId());
        EXPECT_EQ(uint32_t(message.itemtype), c.type) << c.item->getName();
        EXPECT_EQ(message.uiedittype, c.ui) << c.item->getName();
        EXPECT_STREQ(message.paramstring, c.params) << c.item->getName();
        if (c.valueBytes == 0) {
            EXPECT_EQ(message.variant, nullptr);
            continue;
        }
        ASSERT_NE(message.variant, nullptr);
        EXPECT_EQ(message.variant->typeuid, c.typeUID);
        EXPECT_EQ(message.variant->valuebuffer.len, c.valueBytes);
    }
    // Ids grow in order of construction, and item was built before plain.
    EXPECT_LT(item.getId(), plain.getId());
}

TEST(QeExposureManager, InstancesPerOwnerAndItemsOnlyForInstances)
{
    qetest::QeTestPool pool;
    // The manager is one object shared by the whole process, while the pool is local to this test.
    // Everything registered here must be gone, and shutdown() called, before the pool goes out of
    // scope.
    QeExposureManager& exposure = QeExposureManager::instance();
    int owner = 0, other = 0;
    uint32_t inactiveId = 0, secondInactive = 0;
    // Before initialise() a registration still hands out a fresh id, but no instance stands behind
    // it. Even the same owner gets two different ids here, unlike after initialise().
    exposure.registerInstance(&inactiveId, &owner, "Off");
    exposure.registerInstance(&secondInactive, &owner, "Off");
    EXPECT_NE(inactiveId, secondInactive);
    EXPECT_EQ(exposure.findInstance(inactiveId), nullptr);

    ASSERT_EQ(exposure.initialise(&pool, nullptr, 8, 4096, 4096), QE_OK);
    uint32_t id = 0, again = 0, otherId = 0;
    ASSERT_EQ(exposure.registerInstance(&id, &owner, "First"), QE_OK);
    // An owner has one instance: registering it again returns the first id and replaces the class
    // name, so two owners and three calls give a count of 2 and the name "Second".
    ASSERT_EQ(exposure.registerInstance(&again, &owner, "Second"), QE_OK);
    ASSERT_EQ(exposure.registerInstance(&otherId, &other, "Other"), QE_OK);
    EXPECT_EQ(id, again);
    EXPECT_EQ(exposure.getInstanceCount(), 2u);
    QeExposedInstance* instance = exposure.findInstance(id);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->getClassName(), "Second");
    EXPECT_STREQ(instance->getInstanceName(), "Instance");
    EXPECT_EQ(exposure.findInstanceOf(&other)->getId(), otherId);

    int count = 1;
    float speed = 2.0f;
    bool on = true;
    char name[16];
    snprintf(name, sizeof(name), "Count"); // item names may be built in local buffers
    EXPECT_EQ(exposure.exposeInt(id, &count, name, "d", "", 0, 0), QE_OK);
    // Spoiling the buffer after the call proves that the item kept its own copy, since the name is
    // still expected to read "Count" below.
    name[0] = 'X';
    EXPECT_EQ(exposure.addGroup(id, "Group", true), QE_OK);
    EXPECT_EQ(exposure.exposeFloat(id, &speed, "Speed", "d", "MIN=0f", 0, 1), QE_OK);
    EXPECT_EQ(exposure.addGroup(id, "Group", false), QE_OK);
    // No instance has this id, so the call fails and adds nothing. The four items counted next are
    // Count, the group's begin marker, Speed and the group's end marker.
    EXPECT_EQ(exposure.exposeBool(otherId + 1000, &on, "Nowhere", "", "", 0, 0), QE_ENOENT);
    ASSERT_EQ(instance->getItemCount(), 4u);
    EXPECT_STREQ(instance->getItem(0)->getName(), "Count");
    EXPECT_EQ(instance->getItem(1)->getExposedType(), uint32_t(QE_EXPOSED_GROUP_BEGIN));
    for (uint32_t i = 0; i < instance->getItemCount(); ++i) {
        EXPECT_NE(instance->getItem(i)->getId(), id);
        EXPECT_EQ(instance->findItem(instance->getItem(i)->getId()), instance->getItem(i));
    }
    // Instances are removed by owner address, not by id.
    exposure.unregisterInstance(&owner);
    exposure.unregisterInstance(&other);
    EXPECT_EQ(exposure.findInstance(id), nullptr);
    exposure.shutdown();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
