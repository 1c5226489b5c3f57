// The UI manager's side of the interruptions: controllers that go and come back. Their messages
// arrive on "update_task", which the manager finds at its first update with the task running.
#include "ui/UIManager.h"

#include "engine/systems/input/QeInputModuleMessages.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/players/PlayerSystems.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/PopupManager.h"

#include <cstdio>

namespace ui {

namespace {

// The queue is looked up by this name both when the handlers are registered and when they are
// taken out, and no pointer to it is kept in between.
constexpr const char* kUpdateTaskQueue = "update_task";

// The header has to stay the first member: the record is sent through a pointer to its header,
// with the size of the whole struct telling how much follows.
struct ControllerGoneRecord {
    game::GameMessageHeader header;
    int32_t device;
};

// `size` is that of the whole record, not of the header. Without a message bus nothing is sent and
// the caller is not told.
void sendGameMessage(game::GameMessageHeader* record, const char* name, uint32_t size)
{
    if (game::MessageSystem* bus = game::MessageSystem::getInstance())
        bus->send(record, name, size);
}

game::Player* localPlayerOnPad(game::GameModule* game, int32_t padSlot)
{
    // A missing game module, a missing player system and a negative slot all give null, so both
    // callers need just one test.
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return players != nullptr && padSlot >= 0 ? players->findPlayerByPadSlot(padSlot) : nullptr;
}

} // namespace

void Manager::registerControllerHandlers()
{
    qevo::QeRef task = qevo::QeInterThreadDirectory::lookup(kUpdateTaskQueue);
    qevo::QeMessageQueue* queue = task.getQueue();
    // Without the queue the flag stays false, so unregisterControllerHandlers has nothing to undo.
    if (queue == nullptr)
        return;
    const bool gone = queue->registerHandler<qevo::QeControllerDisconnectedMessage>(&Manager::onControllerDisconnectedMessage,
                                                                                    this) == qevo::QE_OK;
    const bool back =
        queue->registerHandler<qevo::QeControllerConnectedMessage>(&Manager::onControllerConnectedMessage, this) == qevo::QE_OK;
    // One success is enough: if only one handler went in, unregisterControllerHandlers must still
    // run to take it out before this manager goes, since the queue holds `this`.
    controllerHandlers = gone || back;
}

void Manager::unregisterControllerHandlers()
{
    if (!controllerHandlers)
        return;
    // Cleared before the lookup, so that the flag is down even when the queue is already gone, and
    // a second call returns at once.
    controllerHandlers = false;
    qevo::QeRef task = qevo::QeInterThreadDirectory::lookup(kUpdateTaskQueue);
    if (qevo::QeMessageQueue* queue = task.getQueue()) {
        queue->unregisterHandler<qevo::QeControllerDisconnectedMessage>(&Manager::onControllerDisconnectedMessage, this);
        queue->unregisterHandler<qevo::QeControllerConnectedMessage>(&Manager::onControllerConnectedMessage, this);
    }
}

uint32_t Manager::onControllerDisconnectedMessage(void* self, qevo::QeMessage* message)
{
    static_cast<Manager*>(self)->onControllerDisconnected(static_cast<qevo::QeControllerMessage*>(message)->slot);
    return qevo::QE_DISPATCH_CONTINUE;
}

uint32_t Manager::onControllerConnectedMessage(void* self, qevo::QeMessage* message)
{
    Manager& manager = *static_cast<Manager*>(self);
    const auto& connected = *static_cast<qevo::QeControllerMessage*>(message);
    // Posted before the pad is given its slot: by now the input module knows which it took.
    int32_t slot = connected.slot;
    qevo::QeModule* input = manager.owner != nullptr ? manager.owner->getInputModule() : nullptr;
    // If the slot cannot be found it stays negative; localPlayerOnPad refuses that, and
    // onControllerConnected then does nothing.
    if (slot < 0 && input != nullptr)
        slot = static_cast<qevo::QeInputSystemModule*>(input)->findSlotOf(connected.source);
    manager.onControllerConnected(slot);
    return qevo::QE_DISPATCH_CONTINUE;
}

void Manager::onControllerDisconnected(int32_t padSlot)
{
    if (const game::Player* player = localPlayerOnPad(owner, padSlot); player != nullptr && popups != nullptr) {
        popups->raiseInterrupts();
        // The pending values are emptied first, so that the popup gets this number alone, and
        // filled before it is opened. Local index 0 gives "1".
        data.popupPendingValues.clear();
        char number[12];
        snprintf(number, sizeof(number), "%d", (player->getLocalIndex() + 1) % 1000); // three digits at most
        data.popupPendingValues.add(number);
        popups->open(kPopupControllerDisconnected);
        game::GameMessageHeader pause{};
        sendGameMessage(&pause, "RACE_FORCE_PAUSE", sizeof(pause));
    }
    // Outside the test above, since this message goes out for a pad without a player too, with the
    // slot exactly as it came.
    ControllerGoneRecord gone{};
    gone.device = padSlot;
    sendGameMessage(&gone.header, "CONTROLLERDISCONNECTED", sizeof(gone));
}

void Manager::onControllerConnected(int32_t padSlot)
{
    // The same two conditions as for raising the interruption, so a pad without a local player
    // does not lower one it never raised.
    if (localPlayerOnPad(owner, padSlot) == nullptr || popups == nullptr)
        return;
    // One return closes one popup. With two open, the first in the queue's order is closed and the
    // other waits for the next return.
    for (uint32_t i = 0; i < popups->size(); ++i) {
        PopupEntry* entry = popups->at(i);
        if (entry->id == kPopupControllerDisconnected && entry->closed == 0) {
            entry->closed = 1;
            break;
        }
    }
    popups->lowerInterrupts();
}

} // namespace ui
