// A scene's input: once a frame it reads the menu actions of the players the scene listens to
// into sixteen action states (pressed, held, released, auto-repeat, double press, analogue
// value, which players acted) and three analogue axes, and keeps one player as the owner of the
// scene's input: the player who pressed or released something last frame is read alone until a
// frame in which they do neither. Timers run on the time step given, so scripted frames repeat
// exactly. Update thread only; the skip-analogue flag is process-wide.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeUIInputContext;

struct QeUIActionState {
    enum Flag : uint8_t { pressed = 1, held = 2, released = 4, repeated = 8, doublePressed = 16 };
    uint32_t actionId;
    uint8_t flags;
    uint32_t heldFrames;
    float heldTime;          // s since the press
    float repeatCountdown;   // s to the next auto-repeat
    float doublePressWindow; // s left in which a release counts as a double press
    float value;
    uint32_t playersMask;    // bit n: player n (mod 32) pressed or released this frame
    // The lowest player in the mask; false when it is empty.
    bool firstPlayer(uint32_t* player) const;
};

enum class QeUIMenuAction : uint32_t {
    left, right, up, down, select, selectNotStart, back, button3, button4, start, pause, pageLeft, pageRight,
    scrollUp, scrollDown, leftCursorButton, count
};

struct QeUIPointerRecord {
    uint8_t activeThisFrame; // set by the platform's pointer input
    float x, y;              // normalised, x right and y down
};

class QeUIInput {
public:
    static constexpr uint32_t kActionCount = uint32_t(QeUIMenuAction::count);
    static constexpr uint32_t kPointerCount = 2;
    static constexpr float kFirstRepeat = 0.4f;      // s after the press
    static constexpr float kRepeat = 0.2f;           // s between repeats
    static constexpr float kFastRepeat = 0.05f;      // s between repeats once held kFastAfter
    static constexpr float kFastAfter = 1.5f;        // s
    static constexpr float kDoublePressWindow = 0.25f; // s
    static constexpr int32_t kNoOwner = -1;

    QeUIInput(QeIAllocPool& allocator, QeUIInputContext* context);
    // Binds the action ids to the menu and analogue action names.
    void initialise();
    void update(double timeStep);

    const QeUIActionState& getActionState(uint32_t index) const { return actions[index]; }
    const QeUIActionState& getActionState(QeUIMenuAction action) const { return actions[uint32_t(action)]; }
    // The state bound to an action id; an empty state when no menu action has it.
    const QeUIActionState& findAction(uint32_t actionId) const;

    // 12 when the list cannot grow.
    QEerrno addSource(int32_t player);
    bool hasSource(int32_t player) const;
    void clearSources() { sources.clear(); }
    uint32_t getSourceCount() const { return sources.size(); }
    int32_t getOwner() const { return owner; }
    float getTweakX() const { return tweakX; }
    float getTweakY() const { return tweakY; }
    float getZoom() const { return zoom; }
    QeUIPointerRecord& pointer(uint32_t index) { return pointers[index]; }
    const QeUIPointerRecord& pointer(uint32_t index) const { return pointers[index]; }
    bool hasPointer() const { return pointerSeen; } // record 0 holds where the pointer is
    QeUIInputContext* getContext() const { return context; }

    // Set by scroll-only lists: the next update reads no analogue axes.
    static void skipAnalogueOnce();

private:
    enum Analogue : uint32_t { tweakLeft, tweakRight, tweakUp, tweakDown, zoomIn, zoomOut, analogueCount };
    float analogue(int32_t player, Analogue which) const;
    bool updateFromPlayer(int32_t player, float timeStep);
    void readPointer();

    QeUIInputContext* context;
    int32_t owner = kNoOwner;
    QeArray<int32_t> sources;
    QeUIActionState actions[kActionCount];
    QeUIPointerRecord pointers[kPointerCount];
    bool pointerSeen = false; // record 0 holds a position the platform gave
    float tweakX = 0.0f;
    float tweakY = 0.0f;
    float tweakExtra[2] = {0.0f, 0.0f}; // handed to the camera controller with the axes
    float zoom = 0.0f;
    uint32_t analogueIds[analogueCount];
};

} // namespace qevo
