// The platform events' newest record per kind, and the copy a reader keeps.
#include "architecture/high_level/net_session/QeSystemEventListener.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeSystemEventListener, KeepsTheNewestRecordOfEachKind)
{
    // The one listener lives as long as the process, so its records outlast this test.
    QeSystemEventListener& listener = QeSystemEventListener::get();
    EXPECT_EQ(&listener, &QeSystemEventListener::get()) << "one listener";
    // A fresh copy has a time stamp below that of any posted record, so the first post counts as
    // new.
    QeSystemEvent seen; // a reader's copy of the overlay record
    ASSERT_EQ(listener.post(QeSystemEventListener::kOverlayActivated, true), QE_OK);
    // Points at the listener's own record and not at a copy: the later post is seen through this
    // same pointer, without calling newest again.
    const QeSystemEvent* overlay = listener.newest(QeSystemEventListener::kOverlayActivated);
    ASSERT_NE(overlay, nullptr);
    EXPECT_GT(overlay->timeStamp, seen.timeStamp);
    QeSystemEventListener::copyState(&seen, *overlay);
    EXPECT_TRUE(seen.active);
    EXPECT_EQ(seen.kind, 0u);

    ASSERT_EQ(listener.post(QeSystemEventListener::kShutdown, true), QE_OK);
    EXPECT_EQ(overlay->timeStamp, seen.timeStamp) << "another kind leaves the overlay's record alone";
    ASSERT_EQ(listener.post(QeSystemEventListener::kOverlayActivated, false), QE_OK);
    EXPECT_GT(overlay->timeStamp, seen.timeStamp);
    EXPECT_FALSE(overlay->active);

    // kKindCount is the first value out of range.
    EXPECT_EQ(listener.post(QeSystemEventListener::kKindCount, true), QE_EINVAL);
    EXPECT_EQ(listener.newest(QeSystemEventListener::kKindCount), nullptr);
    EXPECT_EQ(listener.newest(QeSystemEventListener::kShutdown)->kind, 1u);
}
