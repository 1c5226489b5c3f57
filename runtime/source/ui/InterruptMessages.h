// The messages between the front end's interruption handler (queue "interrupt_handler") and the
// systems that raise popups over the game: "AddIRQ" opens a popup with up to three answers (and,
// for a save prompt, the player and profile it is about, so nothing else crosses threads),
// "InterruptAdded" tells the raiser the popup's handle, "RemoveIRQ" closes it.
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
    static constexpr uint32_t kTextBytes = 64;
    static constexpr int32_t kNoChoice = -1;
    const char* getTypeName() const override { return "AddIRQ"; }
    int32_t popupId = 0;
    InterruptChoice choices[kChoices];
    // The choice taken for the raiser when the front end cannot show the popup, so a raiser that
    // waits for an answer is not left waiting; kNoChoice drops it unanswered.
    int32_t unshownChoice = kNoChoice;
    const void* promptOwner = nullptr; // the player whose profile a save prompt is about; not owned
    char promptSize[kTextBytes] = {};  // that profile's size in bytes, in decimal
    char promptPlayer[kTextBytes] = {}; // the player's number as the prompt shows it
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
    // The raiser (its choices' object) and the popup id: they find the popup when its handle has
    // not reached the raiser yet.
    const void* raiser = nullptr;
    int32_t popupId = -1;
};

} // namespace ui
