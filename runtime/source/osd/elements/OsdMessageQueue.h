// The on-screen messages' display: the table of the 29 message types (style, text keys, priority,
// duration and flags), the current message with its display state and a queue of ten kept in
// priority order. A message of a lower priority number pre-empts the current one, whose
// persistent kind waits in the queue to come back. The show and hide animations are driven by
// the HUD's message animation control through osdMessageShown and osdMessageHidden; the display
// sees their ends at its next update, where it plays the arrival cue or starts the next message.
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
    kMessageGo = 0,
    kMessageGetReady = 1,
    kMessageFinish = 2,
    kMessageWrongWay = 3,
    kMessageFinalLap = 4,
    kMessageEliminatedYou = 6,
    kMessageEliminatedOther = 7,
    kMessageNemesis = 9,
    kMessageCornerOwned = 10,
    kMessageCornerName = 11,
    kMessageCornerApproach = 12,
    kMessageCornerLost = 13,
    kMessageCornerLeftRoute = 14,
    kMessageGhostDownloading = 16,
    kMessageGhostDownloaded = 17,
    kMessageGhostDownloadFailed = 18,
    kMessageNewPersonalBest = 19,
    kMessageTutorialAccelerate = 20,
    kMessageTutorialMotionControl = 21,
    kMessageTutorialFire = 22,
    kMessageTutorialRepair = 23,
    kMessageReverse = 24,
    kMessageTutorialRacingLine = 25,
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

// The finish message's second animation, which turns its text into the finishing position:
// the element requests its in and out parts (1 and 4), the control plays them (2, 5) and says
// when each has ended (3, 6).
enum OsdFinishPhase : uint32_t {
    kFinishWaiting = 0,
    kFinishInRequested = 1,
    kFinishInPlaying = 2,
    kFinishPositionDue = 3,
    kFinishPositionShown = 4,
    kFinishOut = 5,
    kFinishHolding = 6,
};

struct OsdMessageDisplayRecord {
    static constexpr uint32_t kQueue = 10;
    static constexpr uint32_t kTextBytes = 64;
    static constexpr uint32_t kDisplayBytes = 1024; // a tutorial's styled glyphs take room
    int32_t current = -1; // the type shown; -1 none
    uint8_t style = kMessageNormal;
    uint8_t arrived = 0;            // the arrival cue of the current message has played
    char text[kDisplayBytes] = "";  // what the current message shows (localised, formatted)
    char messageText[kTextBytes] = "";
    uint32_t value = uint32_t(-1);
    uint32_t state = kMessageIdle; // OsdMessageState
    float held = 0.0f;             // s in the holding state
    uint32_t subState = kFinishWaiting; // OsdFinishPhase
    OsdQueuedMessage queue[kQueue];
};

// The animation control's steps: the show animation ended (holding), the hide one ended (idle;
// the element shows the next queued message on its next update).
void osdMessageShown(OsdMessageDisplayRecord& display);
void osdMessageHidden(OsdMessageDisplayRecord& display);

// What the display asks of the element that owns it: the text a message starts with (false:
// the message does not start) and the playing of a cue on the element's player's channel.
class OsdMessageHost {
public:
    virtual bool composeText(const OsdMessageRow& row, const char* text, uint32_t value, char* out,
                             uint32_t capacity) = 0;
    virtual void playCue(uint32_t cue, uint32_t route) = 0;

protected:
    ~OsdMessageHost() = default;
};

// The cues of a message's life, and the routes (the split screen's routing categories) they take.
enum OsdMessageCue : uint32_t {
    kCueMessageFinish = 140,
    kCueReverseStart = 141,
    kCueReverseLoop = 142,
    kCueReverseLoopStop = 143,
    kCueReverseEnd = 144,
    kCueWrongWayStart = 145,
    kCueWrongWayLoop = 146,
    kCueWrongWayLoopStop = 147,
    kCueWrongWayEnd = 148,
    kCueFinalLap = 149,
    kCueTutorialAccelerate = 150,
    kCueTutorialMotionControl = 151,
    kCueTutorialFire = 152,
    kCueTutorialRepair = 153,
    kCueNemesis = 154,
    kCueNewPersonalBest = 155,
    kCueMessageIn = 160,
    kCueMessageOut = 161,
    kCueGetReady = 207,
    kCueGo = 208,
};
enum OsdCueRoute : uint32_t {
    kRouteMessage = 3,
    kRouteCountdown = 4,
};

class OsdMessageDisplay {
public:
    explicit OsdMessageDisplay(OsdMessageDisplayRecord& record) : record(record) {}
    // Without a host a message shows its key and plays no cue. Not owned.
    void setHost(OsdMessageHost* value) { host = value; }
    // Time Trial plays the go message's arrival cue; other modes leave it to the start lights.
    void setTimeTrial(bool on) { timeTrial = on; }
    // A show request that passed the row's conditions: shown at once when idle, else queued, the
    // current one pre-empted by a lower priority number.
    void show(const OsdMessageRow& row, const char* text, uint32_t value);
    // A hide request: a persistent current message of the type hides, its queued ones go.
    void hide(const OsdMessageRow& row);
    // The arrival cue, the holding time, the next queued message once idle, and (`racing` false)
    // the racing-only messages dropped. The finish message is held until endCurrent.
    void update(float dt, bool racing);
    void endCurrent(); // the current message hides (nothing while it is already going)
    // Nothing when the type is queued already or the queue is full (the eleventh is dropped).
    void queueMessage(int32_t type, const char* text, uint32_t value);
    void clear();

private:
    bool showCurrent(const OsdMessageRow& row, const char* text, uint32_t value);
    void hideCurrent();
    void playArrivalCue(int32_t type);
    void playCue(uint32_t cue, uint32_t route = kRouteMessage);
    void sortQueue();
    void removeQueued(int32_t type);
    bool isLeaving() const { return record.state == kMessageHideRequested || record.state == kMessageHideAnimation; }
    OsdMessageDisplayRecord& record;
    OsdMessageHost* host = nullptr;
    bool timeTrial = false;
};

} // namespace game
