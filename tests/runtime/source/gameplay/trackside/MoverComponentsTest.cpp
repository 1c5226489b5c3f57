// The least movers and lily pads: found on their object through the broadcaster record, and
// carrying what registered with them.
#include "gameplay/trackside/MoverComponents.h"

#include "kart/physics/IParentTransformListener.h"

#include <gtest/gtest.h>

namespace {

struct Rider : game::IParentTransformListener {
    void onParentTransformChanged(const qevo::QeMatrix4&, const qevo::QeMatrix4& current) override
    {
        x = current.row[3].x;
    }
    float x = 0.0f;
};

// Checks one carrier type T through its broadcaster: moveTo must hand the new matrix to a
// registered rider. The rider is declared after the carrier and so is destroyed first, which is
// why it has to be taken off the list before the function returns.
template <class T>
void carries()
{
    T carrier;
    EXPECT_EQ(game::MoverTransformBroadcaster::findOnObject(&carrier), &carrier.broadcaster);
    // A carrier is not a listener itself: asking it for that interface gives null.
    EXPECT_EQ(carrier.queryInterface(&game::IParentTransformListener::typeInfo), nullptr);
    Rider rider;
    carrier.broadcaster.addListener(&rider);
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3].x = 3.0f;
    carrier.moveTo(m);
    EXPECT_EQ(rider.x, 3.0f);
    carrier.broadcaster.removeListener(&rider);
    EXPECT_EQ(carrier.broadcaster.countListeners(), 0u);
}

} // namespace

TEST(MoverComponents, MoversAndLilyPadsCarryTheirRiders)
{
    carries<game::MoverBaseComponent>();
    carries<game::LillypadComponent>();
    // A null object is a permitted argument and yields no broadcaster.
    EXPECT_EQ(game::MoverTransformBroadcaster::findOnObject(nullptr), nullptr);
}
