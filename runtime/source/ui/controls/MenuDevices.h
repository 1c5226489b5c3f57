// The input devices the front end's sign-in controls watch: each has an identity (the object a
// player and a sign-in entry are bound to), a controller index and this input update's presses of
// the menu actions. A device keeps its place while it stays connected. Update thread.
#pragma once
#include <cstdint>

namespace ui {

// "Menu Select", "Menu Start Button", "Menu Button3", "Menu Left", "Menu Right", "Menu Up",
// "Menu Down", "Menu Back".
enum class MenuPress : uint32_t { select, start, button3, left, right, up, down, back };
constexpr uint32_t kMenuPressCount = 8;
const char* menuPressName(MenuPress action);
// The menu action of an action map name; false for another action.
bool menuPressOfName(const char* name, MenuPress* out);

// The kinds of device the menus tell apart by their kind names: "xinput_pad", "xinput_wheel",
// "keyboard"; `other` for any other name and for none.
enum class MenuDeviceKind : uint8_t { pad, wheel, keyboard, other };
MenuDeviceKind menuDeviceKindOf(const char* kindName);

class MenuDevices {
public:
    virtual ~MenuDevices();
    virtual uint32_t count() const = 0;
    virtual const void* device(uint32_t index) const = 0; // null for a place without a device
    virtual int32_t controllerIndex(uint32_t index) const = 0; // -1: none
    virtual int32_t userIndex(uint32_t index) const = 0; // its platform user; -1: none
    virtual const char* kindName(uint32_t index) const = 0; // "xinput_pad", "xinput_wheel", "keyboard" ...
    virtual bool pressed(uint32_t index, MenuPress action) const = 0; // went down this input update
    virtual bool held(uint32_t index, MenuPress action) const { return pressed(index, action); } // is down
    // Another action a control waits for (a key listener's "action_name"): from the next input
    // update on, actionPressed answers for it on every device. False when no more fit; a name
    // watched already counts once.
    virtual bool watchAction(const char* name) const;
    // Whether the action of that name went down this input update: a menu action as `pressed`, a
    // watched one as read, any other never.
    virtual bool actionPressed(uint32_t index, const char* name) const;
    // The place of a device; -1 when none holds it.
    int32_t find(const void* identity) const;
};

} // namespace ui
