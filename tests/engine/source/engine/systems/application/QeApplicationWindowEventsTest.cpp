// The window's focus messages reach the application module's listeners as kinds 7 and 8.
#include "engine/systems/application/QeApplicationWindowEvents.h"

#include "platform/input/WindowInputPort.h"
#include "tasks/modules/QeApplicationEventListener.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {
// Feeds window messages straight to the event adapter, which passes focus changes through the
// application services to a listener that logs each kind in arrival order. No window is needed.
struct KindLog final : QeApplicationEventListener {
    void onApplicationEvent(uint32_t kind) override { kinds.push_back(kind); }
    std::vector<uint32_t> kinds;
};
} // namespace

TEST(QeApplicationWindowEvents, FocusMessagesBecomeKindsSevenAndEight)
{
    QeApplicationServices services;
    KindLog log;
    ASSERT_EQ(services.addEventListener(&log), QE_OK);
    QeApplicationWindowEvents events(&services);
    // Key messages sit between the focus ones: they must also answer QE_OK yet add nothing, so
    // four messages leave exactly two kinds, lost before gained.
    const uint32_t messages[] = {w32::kWmKillFocus, w32::kWmKeyDown, w32::kWmSetFocus, w32::kWmKeyUp};
    for (uint32_t message : messages)
        EXPECT_EQ(events.onMessage(nullptr, message, 0, 0), QE_OK);
    EXPECT_EQ(log.kinds, (std::vector<uint32_t>{QE_APP_EVENT_FOCUS_LOST, QE_APP_EVENT_FOCUS_GAINED}));
}
