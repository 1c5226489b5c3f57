// The game's menu devices over the input module's player slots.
#include "ui/controls/InputMenuDevices.h"

#include "engine/systems/input/QeInputSystemModule.h"
#include "base/core/text/QeStringUtil.h"
#include "input/system/QeInputActionIdWrapper.h"

#include <cstring>

namespace ui {

namespace {

// Turns the input source's slots into a table of places that is rebuilt on each update; the
// queries answer from that table until the next one. A press is the difference between two
// successive updates, so a second update in the same frame would drop the presses the first one
// found. Menu actions take the low bits of a place's words and watched names the bits above them,
// and a name added by watchAction is first read at the following update.
constexpr uint32_t kMenuPresses = kMenuPressCount;

// The position in this table is the bit number update sets, while pressed and held shift by the
// MenuPress value, so the order here has to follow that enum. The ids are built once, at the first
// call.
qevo::QeInputActionIdWrapper menuAction(uint32_t press)
{
    static const qevo::QeInputActionIdWrapper actions[kMenuPresses] = {
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::select)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::start)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::button3)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::left)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::right)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::up)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::down)),
        qevo::QeInputActionIdWrapper(menuPressName(MenuPress::back))};
    return actions[press];
}

static_assert(kMenuPresses + InputMenuDevices::kMaxWatched <= 32, "a place's actions are bits of one word");

} // namespace

MenuInputSource::~MenuInputSource() = default;

uint32_t InputModuleMenuSource::slotCount() const
{
    return module->getSlotCount();
}

bool InputModuleMenuSource::slotDevice(uint32_t slot, qevo::QeInputSourceRef* device, uint32_t* playerKey)
{
    return module->copySlotSource(slot, device, playerKey);
}

bool InputModuleMenuSource::isActionDown(uint32_t playerKey, qevo::QeInputActionIdWrapper action)
{
    return module->isActionPressed(playerKey, action);
}

void InputMenuDevices::update(MenuInputSource& source)
{
    const uint32_t slots = source.slotCount();
    placeCount = slots < kMaxPlaces ? slots : kMaxPlaces;
    // Runs over all the places, not just placeCount, so that places beyond a shrunken slot count
    // are cleared and get a new generation too.
    for (uint32_t i = 0; i < kMaxPlaces; ++i) {
        Place& place = places[i];
        qevo::QeInputSourceRef device;
        uint32_t playerKey = 0;
        const bool present = i < placeCount && source.slotDevice(i, &device, &playerKey);
        // Arrival, departure and a direct swap each count as a change. A device pulled out and put
        // back between updates that saw it missing moves the generation by two, say 1 to 3, so
        // device() returns a different address for it.
        if (present != place.present || (present && device != place.source))
            ++place.generation;
        place.present = present;
        place.source = present ? device : qevo::QeInputSourceRef();
        uint32_t down = 0;
        for (uint32_t press = 0; present && press < kMenuPresses; ++press)
            if (source.isActionDown(playerKey, menuAction(press)))
                down |= 1u << press;
        for (uint32_t watch = 0; present && watch < watchedCount; ++watch)
            if (source.isActionDown(playerKey, qevo::QeInputActionIdWrapper(watchedNames[watch])))
                down |= 1u << (kMenuPresses + watch);
        // Keeps the bits that are set now and were not before: down 0b101 after 0b001 gives
        // pressed 0b100. A button held over several updates is therefore a press once. This must
        // come before place.down is overwritten.
        place.pressed = down & ~place.down;
        place.down = down;
    }
}

const InputMenuDevices::Place* InputMenuDevices::placeAt(uint32_t index) const
{
    return index < placeCount && places[index].present ? &places[index] : nullptr;
}

const void* InputMenuDevices::device(uint32_t index) const
{
    const Place* place = placeAt(index);
    // The address itself is the identity; the byte behind it carries no meaning. With four per
    // place, the fifth generation gets the first one's address again.
    return place != nullptr ? &identities[index][place->generation % kIdentities] : nullptr;
}

int32_t InputMenuDevices::controllerIndex(uint32_t index) const
{
    const Place* place = placeAt(index);
    return place != nullptr ? int32_t(place->source.index) : -1;
}

int32_t InputMenuDevices::userIndex(uint32_t index) const
{
    return placeAt(index) != nullptr ? 0 : -1;
}

const char* InputMenuDevices::kindName(uint32_t index) const
{
    const Place* place = placeAt(index);
    const char* name = place != nullptr ? place->source.kind.getText() : nullptr;
    return name != nullptr ? name : "";
}

bool InputMenuDevices::pressed(uint32_t index, MenuPress action) const
{
    const Place* place = placeAt(index);
    return place != nullptr && (place->pressed & (1u << uint32_t(action))) != 0;
}

bool InputMenuDevices::held(uint32_t index, MenuPress action) const
{
    const Place* place = placeAt(index);
    return place != nullptr && (place->down & (1u << uint32_t(action))) != 0;
}

int32_t InputMenuDevices::watchedIndex(const char* name) const
{
    for (uint32_t watch = 0; name != nullptr && watch < watchedCount; ++watch)
        if (std::strcmp(watchedNames[watch], name) == 0)
            return int32_t(watch);
    return -1;
}

bool InputMenuDevices::watchAction(const char* name) const
{
    MenuPress menu;
    // A menu action or a name already in the table needs no new entry and counts as watched; a
    // null or empty name gives false.
    if (name == nullptr || name[0] == '\0' || menuPressOfName(name, &menu) || watchedIndex(name) >= 0)
        return name != nullptr && name[0] != '\0';
    // A cut name would watch another action.
    if (watchedCount == kMaxWatched || std::strlen(name) >= kWatchedNameBytes)
        return false;
    // The entry's index fixes its bit, so entries must keep their position. An action already held
    // when its name is added shows up as pressed at the next update, since its bit was clear
    // before.
    qevo::qeStringCopy(watchedNames[watchedCount++], name, kWatchedNameBytes);
    return true;
}

bool InputMenuDevices::actionPressed(uint32_t index, const char* name) const
{
    MenuPress menu;
    // Menu names are answered from their own bits, as watchAction does not put them in the table.
    if (name != nullptr && menuPressOfName(name, &menu))
        return pressed(index, menu);
    const int32_t watch = watchedIndex(name);
    const Place* place = placeAt(index);
    return watch >= 0 && place != nullptr && (place->pressed & (1u << (kMenuPresses + uint32_t(watch)))) != 0;
}

} // namespace ui
