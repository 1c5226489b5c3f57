// The UI's menu input over the input system.
#include "engine/systems/input/QeUIMenuInput.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "input/system/QeInputActionMap.h"
#include "input/system/QeInputBindingList.h"
#include "input/system/QeInputMouseState.h"
#include "input/system/QeInputSystem.h"

namespace qevo {

// Answers the UI's menu queries from the input system's current state. The constructor turns the
// name table into pairs of UI hash and input action id; a query matches the hash, then uses the id
// in the player's action map. Maps and mouse are fetched anew on each call, so only the system
// pointer is kept, and the system must outlive this object.
static const char* const kActionNames[QeUIMenuInput::kActionCount] = {
    "Menu Left", "Menu Right", "Menu Up", "Menu Down", "Menu Select", "Menu Select Not Start", "Menu Back",
    "Menu Button3", "Menu Button4", "Menu Start Button", "Menu Pause Button", "Menu Page Left", "Menu Page Right",
    "Menu Scroll Up", "Menu Scroll Down", "Left Cursor Button", "Menu Thumb Tweak Left", "Menu Thumb Tweak Right",
    "Menu Thumb Tweak Up", "Menu Thumb Tweak Down", "Menu Zoom In", "Menu Zoom Out",
};

QeUIMenuInput::QeUIMenuInput(QeInputSystem& system) : input(&system)
{
    // A table shorter than kActionCount would still compile and pass null names here.
    for (uint32_t i = 0; i < kActionCount; ++i)
        actions[i] = Action{qeUIHashName(kActionNames[i]), QeInputActionIdWrapper(kActionNames[i])};
}

bool QeUIMenuInput::hasPlayerMap(int32_t player) const
{
    // The sign test comes first because the cast would turn -1 into player 4294967295.
    return player >= 0 && input->playerMap(uint32_t(player)) != nullptr;
}

// False leaves `out` untouched and means no map, hash or bindings were found; an idle action with
// bindings still gives true.
bool QeUIMenuInput::sampleAction(int32_t player, uint32_t actionId, QeUIActionSample* out) const
{
    if (player < 0)
        return false;
    const QeInputActionMap* map = input->playerMap(uint32_t(player));
    if (map == nullptr)
        return false;
    // The first equal hash decides, even when its action has no bindings.
    for (const Action& action : actions) {
        if (action.hash != actionId)
            continue;
        const QeInputBindingList* bindings = map->findAction(action.id);
        if (bindings == nullptr)
            return false;
        *out = QeUIActionSample{bindings->anyPressed(), bindings->anyReleased(), bindings->anyDown(), bindings->maxValue()};
        return true;
    }
    return false;
}

bool QeUIMenuInput::readPointer(float* x, float* y) const
{
    QeInputMouseState* mouse = input->getMouseState();
    if (mouse == nullptr)
        return false;
    // One copy supplies the inside test and both coordinates, so they belong to the same read.
    const QeInputMouseCursor cursor = mouse->readCursor();
    if (!cursor.inside)
        return false;
    *x = cursor.normalisedX;
    *y = cursor.normalisedY;
    return true;
}

} // namespace qevo
