// The network game messages: the nested records and the message records, each with its static
// field table, and the layout of every message id (category, send option, size, table). The
// wire order and encodings are the tables'; every table starts with the id, unsigned 0 to 127.
// Project-wide decisions: a flag is 1 bit, and an object id is 16 bits (0 to 65535). A kart
// index is a player slot, 0 to 11, and 12 stands for none.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/network/NetFieldSerializer.h"

#include <cstdint>

namespace qevo {
class QeBitStream;
class QeIAllocPool;
} // namespace qevo

namespace network {

// The message ids, one enum per family; the values are the ids on the wire.
enum class KartMessage : uint32_t {
    State = 6,       // a driven kart's timed pose and control bits
    Pose = 8,        // a kart's timed pose alone
    OutOfFuel = 10,  // the kart's tank ran dry
    DamageState = 11,
    Boost = 12,      // the boost a driving machine granted its kart
    Action = 13,     // the start-line outcome
    Placement = 14,  // the kart is reset for the race at a transform
    Idle = 15,
};

enum class KartProgressMessage : uint32_t {
    Progress = 16,
    Positions = 17, // the host's position list
    Lapped = 18,
    Overtake = 19,
};

enum class RaceRuleMessage : uint32_t {
    EliminationsBegin = 40,
    EliminateKart = 41,
    CornerCompleted = 47,
    CornerOwnerChanged = 48,
    SetNemesis = 49,
};

enum class TrophyMessage : uint32_t {
    State = 42,
    Rearm = 43,
    Drop = 44,
    TouchRequest = 45,
    TrophiesDropped = 46,
};

enum class WorldObjectMessage : uint32_t {
    Spawn = 50,
    SpawnGrouped = 51,
    SpawnWithArgs = 52,
    Kill = 53,
    TeamPickupState = 54,
    PickupKartCollision = 55,
    PickupKartLeft = 56,
    PitLaneRepair = 57,
    HatKartCollision = 58,
    HatEvent = 59,
    HatDrop = 60,
    HatRespawn = 61,
    GateKartCollisionRequest = 62, // a client asks the host
    GateKartCollision = 63,
    GateChainLapse = 64,
    GateStar = 65,
    ScaredyCatHit = 66,
};

// Track objects (category 11): the host's orders to the movers and a kart hitting one.
enum class TrackObjectMessage : uint32_t {
    MoverEnable = 75,
    MoverDisable = 76,
    MoverStop = 77,
    MoverPause = 78,
    MoverContinue = 79,
    MoverCollision = 80,
};

// Visual scripting (category 13): a kart claimed by a node, a shortcut gate's state, a
// multi-animation request and a node fired.
enum class VisualScriptMessage : uint32_t {
    KartClaim = 92,
    GateState = 93,
    MultiAnimRequest = 94,
    NodeFired = 95,
};

enum class PlayerMessage : uint32_t {
    DriverSelectRequest = 67,
    DriverSelectResult = 68,
    DriverSelectFinishRequest = 69,
    DriverSelectFinished = 70,
    Idle = 74,
};

enum class RaceMessage : uint32_t {
    PlayerFinished = 71,
    AddScore = 72,
    ScoreTable = 73,
    RaceValues = 85, // a value per player slot for its race data
};

enum class RaceFlowMessage : uint32_t {
    BeginEvent = 81,
    StartRace = 82,
    ForceFinish = 83,
    QuitRace = 84,
    RestartRace = 86,
    RestartRequest = 87,
};

enum class ClientSyncMessage : uint32_t {
    Ready = 89,
    Loaded = 90,
    AllComplete = 91,
};

enum class LobbyMessage : uint32_t {
    PlayerInfo = 96,
    Countdown = 97,
    ComputerSlots = 98, // free slots the host hands to computer drivers
    TeamSelectUpdate = 99,
    TeamSelectRequest = 100,
};

// The holding pen (category 16): the host's race state for the lobby's waiting players, and an
// event of the race, with the corner's name or without.
enum class HoldingPenMessage : uint32_t {
    RaceState = 101,
    Event = 102,
    CornerEvent = 103,
};

// The header of every message; the category is never sent.
struct NetGameMessage {
    uint32_t category;
    uint32_t id;         // 0 to 127
    uint16_t sendOption; // the low byte is the flags byte some senders set before posting
};

// A time in seconds (up to 16560), a position (x and z within 5000, y within 500), a rotation
// and a flag.
struct NetTimedPose {
    float time;
    float position[3];
    float rotation[4];
    uint8_t flag;
};

struct NetPose {
    float position[3];
    float rotation[4];
};

struct NetMotionState {
    float time;
    float position[3];
    float rotation[4];
    float velocity[3];
    uint8_t flag;
    uint32_t state; // 0 to 4
};

// A kart's control bits: pending input, two control bytes, reversing, and a state 0 to 3.
struct NetFlagBlock {
    uint8_t flags[4];
    uint32_t state;
};

// A player's result as the host announces it.
struct NetRaceResult {
    uint32_t racePosition;
    uint32_t score; // capped at the race's score limit
    float bestLapTime;
    float finishTime;   // s of race time; estimated for a player who did not drive to the end
    float raceDistance;
    uint8_t reserved;   // always 0
    uint8_t didNotFinish;
    uint32_t finishTimeValid;
};

struct NetSlotEntry {
    uint32_t slot; // 0 to 12
};

struct NetShortPair {
    uint16_t value = 0xFFFF;
    uint8_t small = 0;
};

struct NetListValue {
    uint32_t value; // 0 to 65536
};

struct NetShortValue {
    uint16_t value;
};

extern const NetFieldDesc kNetTimedPoseFields[];
extern const NetFieldDesc kNetPoseFields[];
extern const NetFieldDesc kNetMotionStateFields[];
extern const NetFieldDesc kNetFlagBlockFields[];
extern const NetFieldDesc kNetRaceResultFields[];
extern const NetFieldDesc kNetSlotEntryFields[];
extern const NetFieldDesc kNetShortPairFields[];

// A motion state from a timed pose: time, position, rotation and flag; no velocity, state 0.
NetMotionState netMotionFromPose(const NetTimedPose& pose);

struct NetKartStateMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    NetTimedPose state;
    NetFlagBlock control;
    uint32_t identity;
};

struct NetKartPoseMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    NetTimedPose state;
};

struct NetKartOutOfFuelMessage {
    NetGameMessage header;
    uint32_t kartIndex;
};

struct NetKartDamageStateMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t damageState;
};

struct NetKartBoostMessage {
    NetGameMessage header;
    uint32_t playerSlot;
    uint32_t boostCode;
};

struct NetKartActionMessage {
    NetGameMessage header;
    uint32_t playerSlot;
    uint32_t action;
};

struct NetKartPlacementMessage {
    NetGameMessage header;
    uint32_t index;
    float position[4];
    float rotation[4];
};

struct NetKartIdleMessage {
    NetGameMessage header;
    uint32_t index;
    uint8_t flag;
};

// The kart group (category 3): progress, the host's position list, lapped and overtake. Kart
// indexes are 0-11, 12 none; fields are whole 32-bit words so that a bad index arrives as sent
// and the kart messages' checks can refuse it.
struct NetKartProgressMessage {
    NetGameMessage header;
    float raceTime;
    uint32_t kartIndex;
    uint32_t lap;
    uint8_t lapReversed;
    float lapDistance;
    uint32_t knot;
};

struct NetKartPositionEntry {
    uint32_t lap;
    uint8_t lapReversed;
    float lapDistance;
    uint32_t position;
    uint32_t knot;
};

struct NetKartPositionsMessage {
    NetGameMessage header;
    float raceTime;
    uint16_t entriesCount;
    NetKartPositionEntry entries[12];
};

struct NetKartLappedMessage {
    NetGameMessage header;
    uint32_t kartA;
    uint32_t kartB;
};

struct NetKartOvertakeMessage {
    NetGameMessage header;
    uint32_t kartA;
    uint32_t kartB;
};

struct NetEliminationsBeginMessage {
    NetGameMessage header;
    float roundStartTime;
};

struct NetEliminateKartMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t racePosition;
};

struct NetTrophyStateMessage {
    NetGameMessage header;
    float timeStamp;
    uint8_t flag;
    uint16_t perPlayerCount;
    NetListValue perPlayer[12];
};

struct NetTrophyRearmMessage {
    NetGameMessage header;
    uint32_t objectId;
};

struct NetTrophyDropMessage {
    NetGameMessage header;
    uint32_t objectId;
    uint32_t kartIndex;
};

struct NetTrophyTouchRequestMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectId;
};

struct NetTrophiesDroppedMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t otherKartIndex;
    uint32_t count;
    uint32_t value;
};

struct NetCornerCompletedMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t corner;
    float time;
};

struct NetCornerOwnerChangedMessage {
    NetGameMessage header;
    uint32_t newOwnerIndex;
    uint32_t previousOwnerIndex;
    uint32_t corner;
    float time;
};

struct NetSetNemesisMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t nemesisIndex;
    uint8_t isNemesis;
    uint32_t reason;
};

struct NetObjectSpawnMessage {
    NetGameMessage header;
    uint32_t objectKind;
    NetPose pose;
    uint32_t objectId;
};

struct NetObjectSpawnGroupedMessage {
    NetGameMessage header;
    uint32_t objectKind;
    NetPose pose;
    uint32_t group;
    uint32_t objectId;
};

struct NetObjectSpawnWithArgsMessage {
    NetGameMessage header;
    uint32_t objectKind;
    NetPose pose;
    uint32_t objectId;
    uint32_t spawnArgs[2];
};

struct NetObjectKillMessage {
    NetGameMessage header;
    uint32_t spawnerKind;
    uint32_t objectId;
};

struct NetTeamPickupStateMessage {
    NetGameMessage header;
    uint32_t objectId;
    uint32_t team;
    uint32_t holderIndex;
};

struct NetPickupKartCollisionMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectKind;
    uint32_t objectId;
};

struct NetPickupKartLeftMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectKind;
    uint32_t objectId;
};

struct NetPitLaneRepairMessage {
    NetGameMessage header;
    uint32_t kartIndex;
};

struct NetHatKartCollisionMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectId;
};

struct NetHatEventMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectId;
    uint8_t value;
};

struct NetHatDropMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t attackerIndex;
    uint32_t objectId;
    float position[4];
    float rotation[4];
};

struct NetHatRespawnMessage {
    NetGameMessage header;
    uint32_t objectId;
};

struct NetGateKartCollisionRequestMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectId;
    uint32_t objectKind;
};

struct NetGateKartCollisionMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectId;
    uint32_t objectKind;
    uint32_t level;
    uint32_t basePoints;
    uint32_t totalPoints;
    uint8_t star;
    uint8_t newChain;
    float chainTimeLeft;
};

struct NetGateChainLapseMessage {
    NetGameMessage header;
    uint32_t kartIndex;
};

struct NetGateStarMessage {
    NetGameMessage header;
    uint32_t objectId;
    uint32_t spawnerKind;
};

struct NetScaredyCatHitMessage {
    NetGameMessage header;
    uint32_t kartIndex;
};

// A mover is named by the djb2 hash of its instance name. Times are race seconds; the kart index
// is a whole word so that a bad index arrives as sent and the handler's check refuses it.
struct NetMoverTimeMessage { // 75 enable, 79 continue
    NetGameMessage header;
    uint32_t moverHash;
    float raceTime;
};

struct NetMoverOrderMessage { // 76 disable, 77 stop, 78 pause
    NetGameMessage header;
    uint32_t moverHash;
};

struct NetMoverCollisionMessage { // 80
    NetGameMessage header;
    uint32_t moverHash;
    uint32_t kartIndex;
};

struct NetKartClaimMessage { // 92
    NetGameMessage header;
    uint8_t kartIndex;  // 255 until set
    uint32_t networkId; // the claiming node's
};

struct NetNodeFiredMessage { // 95
    NetGameMessage header;
    uint32_t networkId;
};

struct NetGateStateMessage { // 93
    NetGameMessage header;
    uint8_t taken;      // 1 bit: opened for the kart, else closed
    uint64_t objectLow;  // the gate's world-object id, bytes 0-7
    uint64_t objectHigh; // bytes 8-15
    uint8_t kartIndex;  // 12: none
};

struct NetMultiAnimRequestMessage { // 94
    NetGameMessage header;
    float due; // race time the host applies it
    uint32_t animationSet;
    uint64_t objectLow;
    uint64_t objectHigh;
};

struct NetDriverSelectRequestMessage {
    NetGameMessage header;
    uint16_t playerId;
    uint16_t driverId;
};

struct NetDriverSelectResultMessage {
    NetGameMessage header;
    uint16_t playerId;
    uint16_t driverId;
    uint8_t accepted;
};

struct NetDriverSelectFinishRequestMessage {
    NetGameMessage header;
};

struct NetDriverSelectFinishedMessage {
    NetGameMessage header;
};

struct NetPlayerFinishedMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    NetRaceResult result;
};

struct NetAddScoreMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    int32_t points;
};

// The score table update: made with every player index 12 (none) and every value 0.
struct NetScoreTableMessage {
    NetGameMessage header;
    uint32_t players[4];   // 0 to 12
    uint32_t values[4];    // 0 to 100000
    int32_t signedValues[6]; // -10000 to 10000
    uint32_t small[6];     // 0 to 4
    float factors[6];      // 0 to 2.0 in steps of 0.1
};

struct NetPlayerIdleMessage {
    NetGameMessage header;
    uint32_t kartIndex;
    uint8_t idle;
};

struct NetBeginEventMessage {
    NetGameMessage header;
    float time;
};

struct NetStartRaceMessage {
    NetGameMessage header;
    uint64_t startTime;
};

struct NetForceFinishMessage {
    NetGameMessage header;
};

struct NetQuitRaceMessage {
    NetGameMessage header;
};

struct NetRaceValuesMessage {
    NetGameMessage header;
    uint16_t entriesCount;
    NetSlotEntry entries[12];
};

struct NetRestartRaceMessage {
    NetGameMessage header;
    float time;
};

struct NetRestartRequestMessage {
    NetGameMessage header;
};

struct NetClientReadyMessage {
    NetGameMessage header;
    int32_t playerSlots[4]; // -1 for none
};

struct NetClientLoadedMessage {
    NetGameMessage header;
    int32_t playerSlots[4]; // -1 for none
};

struct NetAllCompleteMessage {
    NetGameMessage header;
};

struct NetLobbyPlayerInfoMessage {
    NetGameMessage header;
    NetShortPair pair;
};

struct NetLobbyCountdownMessage {
    NetGameMessage header;
    uint32_t index;
    float value;
};

struct NetComputerSlotsMessage {
    NetGameMessage header;
    uint8_t slotFlags[12]; // the free slots given to the receiving machine
};

struct NetTeamSelectUpdateMessage {
    NetGameMessage header;
    uint32_t kind;
    uint16_t valuesCount;
    NetShortValue values[64];
};

struct NetTeamSelectRequestMessage {
    NetGameMessage header;
    uint32_t kind;
    uint16_t value;
};

struct NetHoldingPenEntry {
    uint16_t playerId; // 0xFFFF no kart or no player
    uint32_t lap;      // 0 to 32
    float progress;    // 0 to 1, at 0.002
    uint32_t position; // 0 to 12
};

struct NetHoldingPenRaceStateMessage {
    NetGameMessage header;
    uint32_t maxLap;        // 0 to 32
    uint32_t raceLaps;      // 0 to 32
    uint32_t maxScore;      // 0 to 131072
    uint32_t scoreLimit;    // 0 to 131072
    uint32_t finishedCount; // 0 to 12
    NetHoldingPenEntry entries[12];
};

// An event as it travels: its time on the sender's clock (a day, at 0.1 s), its type (0-19),
// the two player ids, the actor's race place (0-12), its value and the character flag (0-2).
struct NetHoldingPenEvent {
    float time;
    uint32_t type;
    uint16_t actorId;
    uint16_t otherId;
    uint32_t slot;
    uint32_t kind;
    uint32_t characterFlag;
};

struct NetHoldingPenEventMessage {
    NetGameMessage header;
    NetHoldingPenEvent event;
};

struct NetHoldingPenCornerEventMessage {
    NetGameMessage header;
    NetHoldingPenEvent event;
    char name[32]; // the corner's name, terminated
};

struct NetMessageLayout {
    uint32_t id;
    uint32_t category;
    uint16_t sendOption;
    uint32_t size;              // bytes of our record
    const NetFieldDesc* fields; // starts with the id
};

// The layout of an id; null for an id no message has.
const NetMessageLayout* netMessageLayout(uint32_t id);
uint32_t netMessageLayoutCount();
const NetMessageLayout* netMessageLayoutAt(uint32_t index); // null past the end

// Fills a record of the layout's size: zeroes, the header, the records' defaults.
void netInitMessage(void* record, const NetMessageLayout& layout);
// A new record in `pool`, set up as by netInitMessage; null for an unknown id or a full pool.
NetGameMessage* netCreateMessage(qevo::QeIAllocPool& pool, uint32_t id);

// Writes the message by its id's table: 22 for an unknown id, 55 when the stream is full.
qevo::QEerrno netWriteMessage(qevo::QeBitStream& stream, const NetGameMessage& message);
// Reads a message into `record` (`recordSize` bytes): 79 for an id no message has, 22 when the
// record is too small for it, 5 for a malformed stream. The record is only changed on success,
// when *outId is the id read.
qevo::QEerrno netReadMessage(qevo::QeBitStream& stream, void* record, uint32_t recordSize, uint32_t* outId);
// Reads one message of id `expectedId` from `bits` bits at `data` into `record` (the first
// `recordSize` bytes of its layout): 79 for a message of another id or none, 5 for a malformed
// stream or data null with bits. The record is only changed on success.
qevo::QEerrno netDecodeMessage(const uint8_t* data, uint32_t bits, uint32_t expectedId, void* record,
                               uint32_t recordSize);
// Reads one message from `bits` bits at `data` into `scratch` (kNetMaxRecord bytes, 8-aligned) when
// its id is in [firstId, lastId]: 79 for another id, else netReadMessage's codes.
qevo::QEerrno netReadMessageBits(const uint8_t* data, uint32_t bits, uint32_t firstId, uint32_t lastId,
                                 void* scratch, uint32_t* outId);
// Decodes a received message of an id in [firstId, lastId] that `valid` accepts into `record`:
// 22 for null data or record, a record above kNetMaxRecord bytes or too small for the id's
// layout; 79 for another id; 5 for a message `valid` refuses; else netReadMessage's codes. The
// record (the layout's size) and *outId change only on success.
qevo::QEerrno netDecodeCheckedMessage(const uint8_t* data, uint32_t bits, uint32_t firstId, uint32_t lastId,
                                      bool (*valid)(const NetGameMessage&), void* record, uint32_t recordSize,
                                      uint32_t* outId);

} // namespace network
