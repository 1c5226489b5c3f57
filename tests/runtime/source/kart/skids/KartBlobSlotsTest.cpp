// A kart's blob slots: the body blob and the four wheel blobs are taken from the skid-mark
// system when the kart is set up and given back when it is released; without the system the kart
// keeps none and posts nothing.
#include "kart/component/Kart.h"
#include "kart/module/KartSystems.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <set>

using namespace game;

namespace {

class KartBlobSlots : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
    }
    std::set<uint16_t> slotsOf(const Kart& kart) const
    {
        std::set<uint16_t> slots = {kart.bodyBlob};
        for (uint16_t wheel : kart.wheelBlobs)
            slots.insert(wheel);
        return slots;
    }
};

} // namespace

TEST_F(KartBlobSlots, EachKartTakesFiveSlotsAtSetUpAndGivesThemBack)
{
    KartSkidMarksSubSystem blobs;
    karttest::KartRace race;
    race.services.skidMarks = &blobs;
    Kart* first = race.join();
    Kart* second = race.join();
    const std::set<uint16_t> a = slotsOf(*first), b = slotsOf(*second);
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(a.count(kKartNoBlob), 0u);
    for (uint16_t slot : a)
        EXPECT_EQ(b.count(slot), 0u) << "slot " << slot << " taken twice";
    first->releaseBlobs();
    EXPECT_EQ(first->bodyBlob, kKartNoBlob);
    EXPECT_EQ(slotsOf(*first).size(), 1u);
    // The slots given back are the first free ones again.
    Kart* third = race.join();
    EXPECT_EQ(slotsOf(*third), a);
    race.services.skidMarks = nullptr;
}

TEST_F(KartBlobSlots, WithoutABlobSystemAKartTakesNone)
{
    karttest::KartRace race;
    Kart* kart = race.join();
    EXPECT_EQ(kart->bodyBlob, kKartNoBlob);
    for (uint16_t wheel : kart->wheelBlobs)
        EXPECT_EQ(wheel, kKartNoBlob);
    kart->releaseBlobs(); // nothing to give back
}
