// The event table behind the facade: an event found by its name id through qeSoundFindEvent,
// and its handle turning invalid once its bank is removed.
#include "../QeSoundRig.h"

#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/descriptions/QeSoundDescriptionTable.h"
#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"

#include <gtest/gtest.h>

using namespace qevo;
using namespace qetest;

// Places one event in a two-bank table and follows a single handle through lookup, use and removal
// of its bank. The table is filled directly through its own class, while lookups go through the
// facade, so both must reach the same table. The maker therefore has to be in place before the rig
// starts, and it is cleared only after the rig has gone.
TEST(sound_docs_facade, StaleEventHandlesTurnInvalid)
{
    qeSoundSetManagerMaker(QeSoundManagerSlot::EventDescriptions, &qeSoundMakeEventDescriptionTable);
    {
        QeSoundRig rig;
        ASSERT_EQ(rig.start(), 0);
        // The slot holds what its maker made.
        QeSoundEventDescriptionTableLocal& events = *static_cast<QeSoundEventDescriptionTableLocal*>(qeSoundGetManagers().eventDescriptions);
        const uint32_t horn = qeSoundEventNameHash("horn");
        // The two banks take indices in the order they are reserved. The event goes into the
        // second one as its first entry, which gives bank index 1 and event index 0 below.
        ASSERT_EQ(events.reserve(0xB0, 1), QE_OK);
        ASSERT_EQ(events.reserve(0xB1, 2), QE_OK);
        QeSoundEventDescription* event = nullptr;
        ASSERT_EQ(events.place(0xB1, horn, &event), QE_OK);

        QeSoundEventDescriptionHandle handle;
        ASSERT_EQ(qeSoundFindEvent(handle, horn), QE_OK);
        EXPECT_EQ(handle.bankIndex, 1);
        EXPECT_EQ(handle.eventIndex, 0);
        EXPECT_TRUE(handle.isValid());
        EXPECT_STRNE(handle.getName(), "<invalid sound event description handle>");

        ASSERT_EQ(events.removeBank(0xB1), QE_OK);
        EXPECT_FALSE(handle.isValid());
        EXPECT_EQ(handle.bankIndex, 0xFFFF);
        EXPECT_EQ(handle.eventIndex, 0xFFFF);
        EXPECT_STREQ(handle.getName(), "<invalid sound event description handle>");
        EXPECT_EQ(qeSoundFindEvent(handle, horn), QE_ENOENT);
    }
    // The inner scope has ended, so the rig is already destroyed when the slot loses its maker.
    qeSoundSetManagerMaker(QeSoundManagerSlot::EventDescriptions, nullptr);
}
