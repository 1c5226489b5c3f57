// The default device assignment: keyboards present at set-up, and later every keyboard, mouse or
// pad that the input system binds, go to the first player slot without a source, with the best
// preset of their kind; a device that leaves frees its slot. Its listeners run on the thread
// that reports the change (a device library's) and take the module's slot lock.
#pragma once
#include "base/core/QeErrno.h"
#include "input/system/QeInputActionIdWrapper.h"

#include <cstdint>

namespace qevo {

class QeCriticalSection;
class QeInputPlayerSlot;
class QeInputSystem;
struct QeInputSourceRef;
template <class T>
class QeArray;

class QeInputDefaultAssignment {
public:
    // slots: the module's slot array, guarded by slotLock; both outlive the assignment.
    QeInputDefaultAssignment(QeInputSystem& system, QeArray<QeInputPlayerSlot*>& slots, QeCriticalSection& slotLock);
    ~QeInputDefaultAssignment(); // tearDown

    // Gives every keyboard listed now to a free slot, then adds the two listeners (also after a
    // failed listing, whose code is the result). 12 when the listing has no memory.
    QEerrno setUp();
    // Removes the listeners; a second call does nothing.
    void tearDown();

    // The first slot without a source that takes it (kinds "xinput_pad", "keyboard", "mouse"
    // only); slot lock held by the caller.
    void giveToFreeSlot(const QeInputSourceRef& source);
    uint32_t getKeyboardPresetsGiven() const { return keyboardPresetsGiven; }

private:
    static void onBindingChange(void* self, uint32_t bound, uint32_t playerKey, const QeInputSourceRef& source);
    static void onNewPreset(void* self, uint32_t added, QeInputActionIdWrapper preset, const QeInputActionIdWrapper* kind);

    QeInputSystem* system;
    QeArray<QeInputPlayerSlot*>* slots;
    QeCriticalSection* slotLock;
    uint32_t keyboardPresetsGiven = 0; // keyboard presets handed to slots in turn
    bool listening = false;
};

} // namespace qevo
