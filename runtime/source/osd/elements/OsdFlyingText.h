// The scoring widget's flying texts: each pops up on the widget, counts its number up (or shows a
// time), may fly off towards a screen corner while it fades, and is recycled. Every scoring mode
// owns a pool of four; each instance writes its own FlyingTextInstanceData, which the widget's
// record publishes. A text that begins to leave is free again at once while its leave clip still
// plays; all four are animated every frame whichever list they are in. Update thread only.
#pragma once
#include <cstdint>

namespace game {

// A request to play one clip of a control's animation: requesting sets the index and restarts;
// the control that plays it counts the frames since.
struct OsdClipRequest {
    int32_t counter = -1; // -1: restart now
    int32_t index = -1;   // -1: none
    void request(int32_t clip)
    {
        index = clip;
        counter = -1;
    }
    void clear() { request(0); }
};

enum FlyingTextClip : int32_t {
    kFlyingClipNone = 0,
    kFlyingClipIn = 1,
    kFlyingClipPulse = 2,
    kFlyingClipOut = 3,
};

enum FlyingTextState : uint32_t {
    kFlyingAppearing = 0,
    kFlyingShown = 1,
    kFlyingPulsing = 2,
    kFlyingLeaving = 3,
    kFlyingIdle = 4,
    kFlyingStates = 5,
};

enum FlyingTextFormat : int32_t {
    kFlyingInteger = 0,
    kFlyingSeconds = 1,
    kFlyingSignedSeconds = 2,
};

struct FlyingTextInstanceData {
    static constexpr uint32_t kTextBytes = 24;
    OsdClipRequest clip;
    char text[kTextBytes] = "";
    float position[4] = {0, 0, 0, 1}; // normalised screen coordinates
    float opacity = 0.0f;
    int32_t style = 1; // 0-6
};

// The seconds text of `value` with the decimal separator: "%d%s%02d" and its signed and negative
// forms, capped at 999.99. Always terminated.
void flyingTextSeconds(float value, bool signedText, const char* separator, char* out, uint32_t capacity);

class FlyingTextPool;

class FlyingTextInstance {
public:
    // The pool's handlers are called with the instance.
    void update(float dt);
    // Shows the text (at once when idle long enough, else as soon as it is); true when it restarted.
    bool trigger();
    void pulse();   // when shown long enough
    void release(); // lets it leave once shown long enough
    void reset();

    FlyingTextPool* pool = nullptr;
    FlyingTextInstanceData* data = nullptr; // inside the widget's record; not owned
    uint8_t stay = 0;
    uint32_t state = kFlyingIdle;
    float timer = 0.0f;
    float locationProgress = 0.0f, locationSpeed = 0.0f; // per second; 0: it rests on the widget
    float start[4] = {0, 0, 0, 1}, end[4] = {0, 0, 0, 1}, current[4] = {0, 0, 0, 1};
    int32_t format = kFlyingInteger;
    int32_t style = 1;
    float blendProgress = 0.0f, blendSpeed = 0.0f; // per second
    float value = 0.0f, from = 0.0f, to = 0.0f;

private:
    bool elapsed() const;
    void enter(uint32_t next, int32_t clip);
    void runState();
    void countUp(float dt);
    void fly(float dt);
    void writeText();
};

class FlyingTextPool {
public:
    static constexpr uint32_t kInstances = 4;
    typedef void (*Handler)(void* context, FlyingTextInstance& text);
    struct Callback {
        Handler handler = nullptr; // unbound: nothing
        void* context = nullptr;
        void operator()(FlyingTextInstance& text) const
        {
            if (handler != nullptr)
                handler(context, text);
        }
    };

    // `data` holds the four instances' published records (the widget's); not owned.
    explicit FlyingTextPool(FlyingTextInstanceData* data = nullptr);
    void bindData(FlyingTextInstanceData* data);
    // The last free instance, now active; null when all four are in use.
    FlyingTextInstance* acquire();
    void update(float dt, const float widgetPosition[4]);
    void reset();
    uint32_t activeCount() const { return activeInstances; }
    uint32_t freeCount() const { return freeInstances; }
    FlyingTextInstance& instance(uint32_t index) { return instances[index < kInstances ? index : 0]; }

    float durations[kFlyingStates] = {}; // s, one per state
    // The fade over the flight: from fadeOutMin to fadeOutMax of its progress.
    float fadeOutMin = 0.0f, fadeOutMax = 0.0f;
    const char* decimalSeparator = ".";
    Callback onAppeared, onPulseEnded, onLeft, onLocationReached, onCountFinished;

private:
    void returnLeavers();
    FlyingTextInstance instances[kInstances];
    FlyingTextInstanceData spare[kInstances]; // the records when no widget gives any
    FlyingTextInstance* active[kInstances] = {};
    FlyingTextInstance* free[kInstances] = {};
    uint32_t activeInstances = 0;
    uint32_t freeInstances = 0;
};

} // namespace game
