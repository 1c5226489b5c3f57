// The network game messages: the nested records and the message records, each with its static
// field table, and the layout of every message id (category, send option, size, table). The
// wire order and encodings are the tables'; every table starts with the id, unsigned 0 to 127.
// Project-wide decisions: a flag is 1 bit, and an object id is 16 bits (0 to 65535). A field
// named fieldNN stands at byte NN of the message as designed; its meaning is its handler's.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/network/NetFieldSerializer.h"

#include <cstdint>

namespace qevo {
class QeBitStream;
class QeIAllocPool;
} // namespace qevo

namespace network {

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

struct NetValueBlock {
    uint32_t first;
    uint32_t second;
    float values[3];
    uint8_t flagA;
    uint8_t flagB;
    uint32_t last;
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
extern const NetFieldDesc kNetValueBlockFields[];
extern const NetFieldDesc kNetSlotEntryFields[];
extern const NetFieldDesc kNetShortPairFields[];

// A motion state from a timed pose: time, position, rotation and flag; no velocity, state 0.
NetMotionState netMotionFromPose(const NetTimedPose& pose);

struct NetMessage6 {
    NetGameMessage header;
    uint32_t kartIndex;
    NetTimedPose state;
    NetFlagBlock control;
    uint32_t identity;
};

struct NetMessage8 {
    NetGameMessage header;
    uint32_t kartIndex;
    NetTimedPose state;
};

struct NetMessage10 {
    NetGameMessage header;
    uint32_t field16;
};

struct NetMessage11 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
};

struct NetMessage12 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
};

struct NetMessage13 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
};

struct NetMessage14 {
    NetGameMessage header;
    uint32_t index;
    float position[4];
    float rotation[4];
};

struct NetMessage15 {
    NetGameMessage header;
    uint32_t index;
    uint8_t flag;
};

// The kart group (category 3): progress, the host's position list, lapped and overtake. Kart
// indexes are 0-11, 12 none; fields are whole 32-bit words so that a bad index arrives as sent
// and the kart messages' checks can refuse it.
struct NetMessage16 {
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

struct NetMessage17 {
    NetGameMessage header;
    float raceTime;
    uint16_t entriesCount;
    NetKartPositionEntry entries[12];
};

struct NetMessage18 {
    NetGameMessage header;
    uint32_t kartA;
    uint32_t kartB;
};

struct NetMessage19 {
    NetGameMessage header;
    uint32_t kartA;
    uint32_t kartB;
};

struct NetMessage40 {
    NetGameMessage header;
    float field16;
};

struct NetMessage41 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
};

struct NetMessage42 {
    NetGameMessage header;
    float timeStamp;
    uint8_t flag;
    uint16_t perPlayerCount;
    NetListValue perPlayer[12];
};

struct NetMessage43 {
    NetGameMessage header;
    uint32_t objectId;
};

struct NetMessage44 {
    NetGameMessage header;
    uint32_t objectId;
    uint32_t kartIndex;
};

struct NetMessage45 {
    NetGameMessage header;
    uint32_t kartIndex;
    uint32_t objectId;
};

struct NetMessage46 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
    uint32_t field28;
};

struct NetMessage47 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    float field24;
};

struct NetMessage48 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
    float field28;
};

struct NetMessage49 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint8_t field24;
    uint32_t field28;
};

struct NetMessage50 {
    NetGameMessage header;
    uint32_t field16;
    NetPose pose;
    uint32_t field64;
};

struct NetMessage51 {
    NetGameMessage header;
    uint32_t field16;
    NetPose pose;
    uint32_t field64;
    uint32_t field68;
};

struct NetMessage52 {
    NetGameMessage header;
    uint32_t field16;
    NetPose pose;
    uint32_t field68;
    uint32_t field72[2];
};

struct NetMessage53 {
    NetGameMessage header;
    uint32_t spawnerKind;
    uint32_t objectId;
};

struct NetMessage54 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
};

struct NetMessage55 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
};

struct NetMessage56 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
};

struct NetMessage57 {
    NetGameMessage header;
    uint32_t field16;
};

struct NetMessage58 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
};

struct NetMessage59 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint8_t field24;
};

struct NetMessage60 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
    float position[4];
    float rotation[4];
};

struct NetMessage61 {
    NetGameMessage header;
    uint32_t objectId;
};

struct NetMessage62 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
};

struct NetMessage63 {
    NetGameMessage header;
    uint32_t field16;
    uint32_t field20;
    uint32_t field24;
    uint32_t field28;
    uint32_t field32;
    uint32_t field36;
    uint8_t field40;
    uint8_t field41;
    float field44;
};

struct NetMessage64 {
    NetGameMessage header;
    uint32_t field16;
};

struct NetMessage65 {
    NetGameMessage header;
    uint32_t objectId;
    uint32_t spawnerKind;
};

struct NetMessage66 {
    NetGameMessage header;
    uint32_t field16;
};

struct NetMessage67 {
    NetGameMessage header;
    uint16_t field16;
    uint16_t field18;
};

struct NetMessage68 {
    NetGameMessage header;
    uint16_t field16;
    uint16_t field18;
    uint8_t field20;
};

struct NetMessage69 {
    NetGameMessage header;
};

struct NetMessage70 {
    NetGameMessage header;
};

struct NetMessage71 {
    NetGameMessage header;
    uint32_t field16;
    NetValueBlock values;
};

struct NetMessage72 {
    NetGameMessage header;
    uint32_t field16;
    int32_t field20;
};

// The score table update (10, 73): made with every player index 12 (none) and every value 0.
struct NetMessagePayload {
    NetGameMessage header;
    uint32_t players[4];   // 0 to 12
    uint32_t values[4];    // 0 to 100000
    int32_t signedValues[6]; // -10000 to 10000
    uint32_t small[6];     // 0 to 4
    float factors[6];      // 0 to 2.0 in steps of 0.1
};

struct NetMessage74 {
    NetGameMessage header;
    uint32_t field16;
    uint8_t field20;
};

struct NetMessage81 {
    NetGameMessage header;
    float time;
};

struct NetMessage82 {
    NetGameMessage header;
    uint64_t field16;
};

struct NetMessage83 {
    NetGameMessage header;
};

struct NetMessage84 {
    NetGameMessage header;
};

struct NetMessage85 {
    NetGameMessage header;
    uint16_t entriesCount;
    NetSlotEntry entries[12];
};

struct NetMessage86 {
    NetGameMessage header;
    float time;
};

struct NetMessage87 {
    NetGameMessage header;
};

struct NetMessage89 {
    NetGameMessage header;
    int32_t field16;
    int32_t field20;
    int32_t field24;
    int32_t field28;
};

struct NetMessage90 {
    NetGameMessage header;
    int32_t field16;
    int32_t field20;
    int32_t field24;
    int32_t field28;
};

struct NetMessage91 {
    NetGameMessage header;
};

struct NetMessage96 {
    NetGameMessage header;
    NetShortPair pair;
};

struct NetMessage97 {
    NetGameMessage header;
    uint32_t index;
    float value;
};

struct NetMessage98 {
    NetGameMessage header;
    uint8_t slotFlags[12]; // the free slots given to the receiving machine
};

struct NetMessage99 {
    NetGameMessage header;
    uint32_t kind;
    uint16_t valuesCount;
    NetShortValue values[64];
};

struct NetMessage100 {
    NetGameMessage header;
    uint32_t kind;
    uint16_t value;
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
