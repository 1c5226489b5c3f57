// The multi-user controls. A local player is the slot of kind profile holding the local index;
// its device is the menu devices' place bound to the player's input device.
#include "ui/controls/MultiUserControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/EventAttributes.h"
#include "ui/controls/MenuDevices.h"

namespace ui {

using game::Player;
using game::PlayerSystem;
using qevo::qeUIHashName;

namespace {

constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kDeactivate = qeUIHashName("deactivate");
constexpr uint32_t kPressed = qeUIHashName("pressed");
constexpr uint32_t kQuadrant = qeUIHashName("quadrant");
constexpr uint32_t kPlayerCountSignals[kLocalQuadrants] = {
    qeUIHashName("one_player"), qeUIHashName("two_player"), qeUIHashName("three_player"), qeUIHashName("four_player")};

// The signal's "quadrant", when it carries one.
bool signalQuadrant(const qevo::QeUIPin& pin, int32_t* out)
{
    return pin.attributes != nullptr &&
           readEventInt(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kQuadrant, out) == qevo::QE_OK;
}

const Player* localPlayer(PlayerSystem* players, int32_t quadrant)
{
    return players != nullptr && quadrant >= 0 && quadrant < int32_t(kLocalQuadrants)
               ? players->findPlayerByLocalIndex(quadrant)
               : nullptr;
}

} // namespace

// ---- NumberOfLocalPlayers

const qevo::QeObjectTypeInfo NumberOfLocalPlayers::typeInfo("NumberOfLocalPlayers", "NumberOfLocalPlayers",
                                                            &qevo::QeUIControl::typeInfo);

const char* NumberOfLocalPlayers::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno NumberOfLocalPlayers::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found.players);
    return qevo::QE_OK;
}

void NumberOfLocalPlayers::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                       uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate || players == nullptr)
        return;
    uint32_t locals = 0;
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if (players->isOccupied(slot) && players->getPlayer(slot)->getKind() == Player::eTypeProfile)
            ++locals;
    for (uint32_t n = 0; n < locals && n < kLocalQuadrants; ++n)
        emitSignal(kPlayerCountSignals[n]);
}

qevo::QEerrno NumberOfLocalPlayers::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<NumberOfLocalPlayers>(module, blockCount);
}

// ---- MultiUserButton

const qevo::QeObjectTypeInfo MultiUserButton::typeInfo("MultiUserButton", "MultiUserButton", &qevo::QeUIButton::typeInfo);

const char* MultiUserButton::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno MultiUserButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIButton::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

void MultiUserButton::configure(const SignInServices& given)
{
    services = given;
}

void MultiUserButton::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                  uint32_t sourceSignal)
{
    int32_t quadrant = -1;
    if ((pin.toPin == kActivate || pin.toPin == kDeactivate) && signalQuadrant(pin, &quadrant) &&
        localPlayer(services.players, quadrant) != nullptr)
        active[quadrant] = pin.toPin == kActivate;
    QeUIButton::onLinkEvent(pin, sender, node, sourceSignal);
}

bool MultiUserButton::handleInput(const qevo::QeUIInputFrame& input)
{
    const bool used = scanDevices();
    return QeUIButton::handleInput(input) || used;
}

bool MultiUserButton::scanDevices()
{
    // A screen may load before the manager's first frame has read the devices.
    if (services.devices == nullptr && services.manager != nullptr)
        services.devices = services.manager->getMenuDevices();
    if (services.players == nullptr || services.devices == nullptr)
        return false;
    bool used = false;
    for (uint32_t quadrant = 0; quadrant < kLocalQuadrants; ++quadrant) {
        const Player* player = active[quadrant] ? localPlayer(services.players, int32_t(quadrant)) : nullptr;
        if (player == nullptr || player->inputDevice == nullptr)
            continue;
        const int32_t place = services.devices->find(player->inputDevice);
        if (place >= 0 && services.devices->pressed(uint32_t(place), MenuPress::select)) {
            emitPressed(quadrant);
            used = true;
        }
    }
    return used;
}

void MultiUserButton::emitPressed(uint32_t quadrant)
{
    // Each press goes out at once with its presser written into the pins' attribute blocks: queued,
    // two presses of one update would both carry the last presser.
    qevo::QeUIEventDispatcher* events = dispatcher();
    qevo::QeUILinkList* links = getEventLinks();
    if (events == nullptr || links == nullptr) {
        emitSignal(kPressed);
        return;
    }
    for (uint32_t l = 0; l < links->size(); ++l) {
        qevo::QeUILink& link = *(*links)[l];
        if (link.id != kPressed)
            continue;
        for (uint32_t p = 0; p < link.pins.size(); ++p) {
            uint8_t* block = const_cast<uint8_t*>(link.pins[p]->attributes);
            if (block != nullptr)
                writeEventInt(block, qevo::qeUIAttributesSize(block), kQuadrant, int32_t(quadrant));
        }
        events->deliver(link, this, this);
    }
}

qevo::QEerrno MultiUserButton::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<MultiUserButton>(module, blockCount);
}

} // namespace ui
