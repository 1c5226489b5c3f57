// The game's menu devices over the input slots: a place keeps its identity while its device
// stays and takes a new one when another device comes, presses count once as they go down, and
// an empty place has no device and hears nothing.
#include "ui/controls/InputMenuDevices.h"

#include "input/system/QeInputActionIdWrapper.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qevo;

namespace {

struct FakeSlot {
    bool present = false;
    QeInputSourceRef device;
    std::vector<std::string> held;
};

class FakeSource final : public ui::MenuInputSource {
public:
    std::vector<FakeSlot> slots;
    uint32_t slotCount() const override { return uint32_t(slots.size()); }
    bool slotDevice(uint32_t slot, QeInputSourceRef* device, uint32_t* playerKey) override
    {
        if (slot >= slots.size() || !slots[slot].present)
            return false;
        *device = slots[slot].device;
        *playerKey = 100 + slot;
        return true;
    }
    bool isActionDown(uint32_t playerKey, QeInputActionIdWrapper action) override
    {
        for (const std::string& name : slots.at(playerKey - 100).held)
            if (QeInputActionIdWrapper(name.c_str()) == action)
                return true;
        return false;
    }
};

QeInputSourceRef pad(uint32_t index)
{
    QeInputSourceRef source;
    source.library = QeInputActionIdWrapper("xinput");
    source.kind = QeInputActionIdWrapper("xinput_pad");
    source.index = index;
    return source;
}

} // namespace

TEST(InputMenuDevices, PlacesKeepTheirDeviceAndPressesCountOnceAsTheyGoDown)
{
    FakeSource source;
    source.slots.resize(3);
    source.slots[0] = {true, pad(0), {}};
    source.slots[2] = {true, pad(1), {"Menu Start Button"}};
    ui::InputMenuDevices devices;
    devices.update(source);
    ASSERT_EQ(devices.count(), 3u);
    EXPECT_NE(devices.device(0), nullptr);
    EXPECT_EQ(devices.device(1), nullptr) << "a slot without a device";
    EXPECT_EQ(devices.controllerIndex(1), -1);
    EXPECT_EQ(devices.userIndex(1), -1);
    EXPECT_STREQ(devices.kindName(2), "xinput_pad");
    EXPECT_EQ(devices.controllerIndex(2), 1);
    EXPECT_EQ(devices.userIndex(2), 0);
    EXPECT_TRUE(devices.pressed(2, ui::MenuPress::start));
    EXPECT_FALSE(devices.pressed(2, ui::MenuPress::select));
    EXPECT_EQ(devices.find(devices.device(2)), 2);

    const void* first = devices.device(0);
    devices.update(source);
    EXPECT_EQ(devices.device(0), first) << "the same device keeps its identity";
    EXPECT_FALSE(devices.pressed(2, ui::MenuPress::start)) << "held, not pressed again";
    source.slots[2].held.clear();
    devices.update(source);
    source.slots[2].held = {"Menu Start Button", "Menu Button3"};
    devices.update(source);
    EXPECT_TRUE(devices.pressed(2, ui::MenuPress::start));
    EXPECT_TRUE(devices.pressed(2, ui::MenuPress::button3));

    source.slots[0].device = pad(5); // another pad took the slot
    devices.update(source);
    EXPECT_NE(devices.device(0), first);
    EXPECT_EQ(devices.find(first), -1) << "a player bound to the old pad is not taken for the new one";
    source.slots[0].present = false;
    devices.update(source);
    EXPECT_EQ(devices.device(0), nullptr);
    EXPECT_FALSE(devices.pressed(0, ui::MenuPress::select));

    source.slots.resize(12);
    devices.update(source);
    EXPECT_EQ(devices.count(), ui::InputMenuDevices::kMaxPlaces);
}

// An action beyond the menu ones is read once watched, its presses counted once as they go down;
// the table keeps kMaxWatched names, refuses a name too long to keep whole, and the menu actions
// need no room in it.
TEST(InputMenuDevices, AWatchedActionIsPressedOnceItGoesDown)
{
    FakeSource source;
    source.slots.resize(1);
    source.slots[0] = {true, pad(0), {"Jump"}};
    ui::InputMenuDevices devices;
    devices.update(source);
    EXPECT_FALSE(devices.actionPressed(0, "Jump")) << "not watched yet";
    EXPECT_TRUE(devices.watchAction("Jump"));
    EXPECT_TRUE(devices.watchAction("Jump")) << "once";
    devices.update(source);
    EXPECT_TRUE(devices.actionPressed(0, "Jump"));
    devices.update(source);
    EXPECT_FALSE(devices.actionPressed(0, "Jump")) << "held, not pressed again";
    source.slots[0].held = {"Menu Back"};
    EXPECT_TRUE(devices.watchAction("Menu Back"));
    devices.update(source);
    EXPECT_TRUE(devices.actionPressed(0, "Menu Back"));
    EXPECT_TRUE(devices.pressed(0, ui::MenuPress::back));
    EXPECT_FALSE(devices.actionPressed(1, "Jump")) << "no such place";
    for (uint32_t i = 1; i < ui::InputMenuDevices::kMaxWatched; ++i)
        EXPECT_TRUE(devices.watchAction(("Action " + std::to_string(i)).c_str()));
    EXPECT_FALSE(devices.watchAction("One too many"));
    EXPECT_TRUE(devices.watchAction("Menu Select")) << "a menu action takes no room";
    EXPECT_FALSE(devices.watchAction(std::string(ui::InputMenuDevices::kWatchedNameBytes, 'a').c_str()));
    EXPECT_FALSE(devices.watchAction(""));
}
