// The messages between the front end's interruption handler (queue "interrupt_handler") and the
// systems that raise popups over the game: "AddIRQ" opens a popup with up to three answers,
// "InterruptAdded" tells the raiser the popup's handle, "RemoveIRQ" closes it, and "SavePlayer"
// names the player a save popup is about.
#pragma once
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace ui {

constexpr const char* kInterruptHandlerQueue = "interrupt_handler";

// Runs on the handler's thread when the user picks that answer.
typedef void (*InterruptAnswer)(void* object);

struct InterruptChoice {
    InterruptAnswer answer = nullptr;
    void* object = nullptr;
};

class AddInterruptMessage : public qevo::QeMessage {
public:
    static constexpr uint32_t kChoices = 3;
    const char* getTypeName() const override { return "AddIRQ"; }
    int32_t popupId = 0;
    InterruptChoice choices[kChoices];
};

class InterruptAddedMessage : public qevo::QeMessage {
public:
    const char* getTypeName() const override { return "InterruptAdded"; }
    uint32_t popupHandle = 0;
};

class RemoveInterruptMessage : public qevo::QeMessage {
public:
    const char* getTypeName() const override { return "RemoveIRQ"; }
    uint32_t popupHandle = 0;
};

class SavePlayerMessage : public qevo::QeMessage {
public:
    static constexpr uint32_t kTextBytes = 64;
    const char* getTypeName() const override { return "SavePlayer"; }
    char text[kTextBytes] = {};
};

} // namespace ui
