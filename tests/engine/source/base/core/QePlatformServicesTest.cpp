/*
 * Checks that constructing a QePlatformServices object makes it the one qeGetPlatformServices()
 * returns, and that destroying the registered object leaves null. Just one instance is registered
 * at a time, so callers must expect null.
 */
#include "base/core/QePlatformServices.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

class TestServices : public QePlatformServices {
public:
    explicit TestServices(uint32_t protocol_) : protocol(protocol_) {}
    uint32_t getOnlineProtocol() override { return protocol; }
    bool isOnlineEnabled() override { return true; }
    uint32_t getOnlineQuery() override { return 0; }
    uint32_t protocol;
};

} // namespace

TEST(QePlatformServices, LastConstructedInstanceIsRegistered)
{
    {
        TestServices first(0x3100);
        EXPECT_EQ(qeGetPlatformServices(), &first);
        {
            TestServices second(7);
            EXPECT_EQ(qeGetPlatformServices(), &second);
            EXPECT_EQ(qeGetPlatformServices()->getOnlineProtocol(), 7u);
        }
        // A destroyed instance never stays registered (and the earlier one is not restored).
        EXPECT_EQ(qeGetPlatformServices(), nullptr);
        // The first object is no longer registered but still alive, so it can be called directly.
        EXPECT_EQ(first.getLanguage(), -1); // the default
    }
    EXPECT_EQ(qeGetPlatformServices(), nullptr);
}
