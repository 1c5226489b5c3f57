// What the UI reads of the engine's input: the players' action maps, seen through an interface
// the UI owns so that it stays below the input module. The input module answers it from its
// player maps; tests answer it from scripted timelines. Actions are named by the djb2 hash of
// their action names ("Menu Select", "Menu Thumb Tweak Left" ...). Update thread.
#pragma once
#include <cstdint>

namespace qevo {

// One action of one player in this input update.
struct QeUIActionSample {
    bool pressed;  // a binding went down
    bool released; // a binding went up
    bool held;     // a binding is down
    float value;   // the largest analogue value among the bindings
};

class QeUIInputContext {
public:
    virtual ~QeUIInputContext();
    // Whether the local player has an action map (false for -1 and numbers past the players).
    virtual bool hasPlayerMap(int32_t player) const = 0;
    // The action's state for the player; false when the player does not map the action.
    virtual bool sampleAction(int32_t player, uint32_t actionId, QeUIActionSample* out) const = 0;
    // Clears the keyboard's pending key state ("lib_keyboard"), as the platform overlay opens.
    virtual void resetKeyboard() {}
    // Whether the platform's overlay is shown (the newest overlay system event says so).
    virtual bool isOverlayActive() const { return false; }
    // The pointer over the window's client area, normalised (x right, y down, 0 to 1); false
    // when there is no pointer or it is outside.
    virtual bool readPointer(float* x, float* y) const
    {
        (void)x;
        (void)y;
        return false;
    }
};

// The input the scenes read when their owner names none: set by the input module while it runs
// (null before and after). Update thread.
void qeUISetInputContext(QeUIInputContext* context);
QeUIInputContext* qeUIGetInputContext();

} // namespace qevo
