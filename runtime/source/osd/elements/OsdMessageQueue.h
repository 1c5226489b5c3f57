// The on-screen messages' display: the table of the 29 message types (style, text keys, priority,
// duration and flags), the current message with its display state and a queue of ten kept in
// priority order. A message of a lower priority number pre-empts the current one, whose
// persistent kind waits in the queue to come back. The show and hide animations are driven by
// the HUD's message animation control through osdMessageShown and osdMessageHidden.
#pragma once
#include <cstdint>

namespace game {

enum OsdMessageStyle : uint8_t {
    kMessageNormal = 0,
    kMessageTutorial = 1,
    kMessageSmall = 2,
    kMessageStart = 3,
};

struct OsdMessageRow {
    int32_t type;
    uint8_t style; // OsdMessageStyle
    const char* key;       // null: the text comes with the message
    const char* femaleKey; // null: the same for every player
    int32_t priority;      // lower pre-empts higher
    float duration;        // s held, for a message that is not persistent
    uint8_t persistent;    // shown until hidden; queued again when pre-empted
    uint8_t reducedHud;    // shown while the HUD is reduced
    uint8_t racingOnly;    // only while the race runs and the player has not finished
    uint8_t unused;
};

constexpr int32_t kMessageTypes = 29;
// The types the message objects show pictures for.
enum OsdMessageType : int32_t {
    kMessageFinish = 2,
    kMessageWrongWay = 3,
    kMessageCornerOwned = 10,
    kMessageCornerName = 11,
    kMessageCornerLost = 13,
};
// The row of `type`; null outside 0-28.
const OsdMessageRow* osdMessageRow(int32_t type);

enum OsdMessageState : uint32_t {
    kMessageIdle = 0,
    kMessageStarting = 1,
    kMessageShowAnimation = 2,
    kMessageHolding = 4,
    kMessageHideRequested = 5,
    kMessageHideAnimation = 6,
};

struct OsdQueuedMessage {
    static constexpr uint32_t kTextBytes = 64;
    int32_t type = -1; // -1 empty
    char text[kTextBytes] = "";
    uint32_t value = uint32_t(-1);
};

struct OsdMessageDisplayRecord {
    static constexpr uint32_t kQueue = 10;
    static constexpr uint32_t kTextBytes = 64;
    int32_t current = -1; // the type shown; -1 none
    uint8_t style = kMessageNormal;
    char text[kTextBytes] = ""; // what the current message shows (localised)
    char messageText[kTextBytes] = "";
    uint32_t value = uint32_t(-1);
    uint32_t state = kMessageIdle; // OsdMessageState
    float held = 0.0f;             // s in the holding state
    uint32_t subState = 0;         // 0-6, set to 1 and 4 here, advanced by the control
    OsdQueuedMessage queue[kQueue];
};

// The animation control's steps: the show animation ended (holding), the hide one ended (idle;
// the element shows the next queued message on its next update).
void osdMessageShown(OsdMessageDisplayRecord& display);
void osdMessageHidden(OsdMessageDisplayRecord& display);

// Where the display takes its localised texts; null: the key itself is shown.
typedef const char* (*OsdLocalise)(const void* context, const char* key);

class OsdMessageDisplay {
public:
    explicit OsdMessageDisplay(OsdMessageDisplayRecord& record) : record(record) {}
    void setLocalise(OsdLocalise function, const void* context)
    {
        localise = function;
        localiseContext = context;
    }
    // A show request that passed the row's conditions: shown at once when idle, else queued, the
    // current one pre-empted by a lower priority number.
    void show(const OsdMessageRow& row, const char* text, uint32_t value);
    // A hide request: a persistent current message of the type hides, its queued ones go.
    void hide(const OsdMessageRow& row);
    // Holding time, the next queued message once idle, and (`racing` false) the racing-only
    // messages dropped.
    void update(float dt, bool racing);
    // Nothing when the type is queued already or the queue is full (the eleventh is dropped).
    void queueMessage(int32_t type, const char* text, uint32_t value);
    void clear();

private:
    void showCurrent(const OsdMessageRow& row, const char* text, uint32_t value);
    void hideCurrent();
    void sortQueue();
    void removeQueued(int32_t type);
    OsdMessageDisplayRecord& record;
    OsdLocalise localise = nullptr;
    const void* localiseContext = nullptr;
};

} // namespace game
