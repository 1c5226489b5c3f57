// Power-up messages 20-39: every id's bits at its range edges against a hand-packed reference,
// the refused records with their trace lines, local delivery offline, and what the handlers ask
// of the power-up and weapon side (a recording world stands in for it).
#include "gameplay/network/NetPowerupMessages.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace network;

namespace {

// ---- A reference packer: fields go in at rising bit positions, least significant bit first. ----

struct FieldBits {
    // pack takes just the low bits of this, as many as the width below says, so bits above the
    // width vanish unnoticed. A value must already fit its width.
    uint64_t value;
    uint32_t bits;
};

// Builds the expected stream bit by bit and reports its length with the mode bit counted in. A
// high WeaponReleased is 1 + 7 + 4 + 16 = 28 bits and comes back as 4 bytes.
std::vector<uint8_t> pack(const std::vector<FieldBits>& fields, uint32_t* bitCount)
{
    // The buffer has to start zeroed because the loop can set bits but not clear them. Its 2048
    // bits are far above the longest record built here, WeaponLaunchState at 317 bits, so pos is
    // not bounds-checked.
    std::vector<uint8_t> out(256, 0);
    uint32_t pos = 1; // bit 0 is the stream's mode: 0, untagged
    for (const FieldBits& f : fields) {
        // The position runs on from field to field with no byte alignment. An id of 20 (binary
        // 10100) behind the mode bit sets stream bits 3 and 5, so the first byte holds 0x28 before
        // the next field joins it at bit 8.
        for (uint32_t i = 0; i < f.bits; ++i, ++pos)
            if ((f.value >> i) & 1u)
                out[pos / 8] |= uint8_t(1u << (pos % 8));
    }
    *bitCount = pos;
    // Rounds up to whole bytes. The unused high bits of the last byte stay zero and are part of
    // the later memcmp, so the writer under test must leave them zero too.
    out.resize((pos + 7) / 8);
    return out;
}

// Gives the raw IEEE pattern for fields that travel as unquantised 32-bit floats; 1.0f becomes
// 0x3F800000. The memcpy avoids reading a float through an integer pointer.
uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// Bit widths of the wire ranges.
constexpr uint32_t kIdBits = 7, kPlayerBits = 4, kOwnerBits = 4, kSerialBits = 16, kKindBits = 5, kPoolBits = 4,
                   kVariantBits = 4, kModeBits = 3, kValueBits = 3;
// Quantised: 16560 s in ms (24 bits), 10000 m in cm (20), 1000 m in cm (17), 20000 m/s in cm/s (21).
constexpr uint32_t kTimeBits = 24, kXZBits = 20, kYBits = 17, kVelocityBits = 21;
// 16560 / 0.001f lies just below 16560000 in float, so the top step is one less.
constexpr uint64_t kTimeTop = 16559999, kXZTop = 1000000, kYTop = 100000, kVelocityTop = 2000000;
// The identity rotation: w dropped (index 3), x, y, z each 0 stored as 511.
constexpr uint64_t kIdentityRotation = 3u | (511u << 2) | (511u << 12) | (511u << 22);

// One flag picks the low or the high end of every range. Quantised fields come in pairs, the game
// value and the step it must turn into on the wire, and the two have to change together.
struct Edge {
    bool high;
    uint32_t player() const { return high ? 11 : 0; }
    // 12 is one past the last player and means nobody. It is legal for the user of a power-up and
    // for a target, but refused where a real player is required.
    uint32_t playerOrNone() const { return high ? 12 : 0; }
    // Owners count from 1, so a message that needs a weapon starts at 1, while the variant below
    // also admits 0 for no owner.
    uint32_t owner() const { return high ? 12 : 1; }
    uint32_t ownerOrNone() const { return high ? 12 : 0; }
    // 65535 fits in the 16 bits but is refused as a serial, which makes 65534 the highest usable
    // one.
    uint32_t serial() const { return high ? 65534 : 0; }
    uint32_t kind() const { return high ? 17 : 0; }
    // The result must be the very float the decoder produces, because the round trip is compared
    // bytewise. The step count is below 2^24, so the conversion to float is exact.
    float time() const { return high ? 0.001f * float(kTimeTop) : 0.0f; }
    // Steps are counted from the low end: -5000 m is step 0, and 5000 m is 10000 m / 0.01 m = step
    // 1000000, which fits under the 2^20 = 1048576 of the 20-bit field.
    float xz() const { return high ? 5000.0f : -5000.0f; }
    float y() const { return high ? 500.0f : -500.0f; }
    float velocity() const { return high ? 10000.0f : -10000.0f; }
    uint64_t timeStep() const { return high ? kTimeTop : 0; }
    uint64_t xzStep() const { return high ? kXZTop : 0; }
    uint64_t yStep() const { return high ? kYTop : 0; }
    uint64_t velocityStep() const { return high ? kVelocityTop : 0; }
    // Close to the largest finite float. These fields have no range on the wire, so a value this
    // large has to pass validation and come back unchanged.
    float raw() const { return high ? 3.0e38f : -3.0e38f; }
};

// The initialisers follow the member order of NetPowerupUse, so reordering that struct would
// silently shift values here. Source owner 0 is allowed, unlike the owner of a weapon message.
NetPowerupUse edgeUse(const Edge& e)
{
    return {e.playerOrNone(), e.kind(), e.kind(), e.high ? 9u : 0u, e.ownerOrNone(), e.serial()};
}

// Adds the use block in wire order, 4 + 5 + 5 + 4 + 4 + 16 = 38 bits. It is shared by the four
// messages that embed a use, so a change to that block's format is made here once.
void appendUse(std::vector<FieldBits>& f, const Edge& e)
{
    const NetPowerupUse u = edgeUse(e);
    f.insert(f.end(), {{u.user, kPlayerBits}, {u.kind, kKindBits}, {u.displayKind, kKindBits},
                       {u.launchVariant, kVariantBits}, {u.sourceOwner, kOwnerBits}, {u.sourceSerial, kSerialBits}});
}

// Component 3 is w. It is the largest one, so it is the one the packed form drops and rebuilds, as
// kIdentityRotation expects.
void setIdentity(float q[4])
{
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
}

// The fourth component is not sent. It is set to 0 here because the bytewise round-trip comparison
// covers it as well and expects the decoder to give 0.
void setVector(float v[4], float value)
{
    v[0] = v[1] = v[2] = value;
    v[3] = 0.0f;
}

// Three raw floats, 96 bits. Together with setVector this keeps the record and its expected bits
// on the same value.
void appendVector(std::vector<FieldBits>& f, float value)
{
    for (int i = 0; i < 3; ++i)
        f.push_back({floatBits(value), 32});
}

// Pairs a message record with the fields it should be written as. The two are filled side by side
// in golden, so a mismatch with the writer shows up as differing bits.
struct GoldenCase {
    // Sized for the largest message and aligned to 8 so that it can be viewed as whichever message
    // struct the id calls for.
    alignas(8) uint8_t record[kNetMaxRecord];
    std::vector<FieldBits> fields;
};

// Begins a case: initialises the record from the layout of the id and queues the 7-bit id as the
// first field. It has to run before other fields are appended. T must be the struct belonging to
// the id, since the cast is unchecked, and the reference points into c.
template <class T>
T& start(GoldenCase& c, PowerupMessage id)
{
    // The record array starts uninitialised, so whatever a case does not assign is as this call
    // leaves it. The round-trip memcmp covers those bytes too.
    netInitMessage(c.record, *netMessageLayout(uint32_t(id)));
    c.fields.push_back({uint32_t(id), kIdBits});
    return *reinterpret_cast<T*>(c.record);
}

// Builds the record and expected fields for one id at one edge. Fields are appended in wire order,
// which need not be the order of the assignments above them. An id without a case would come back
// with no fields, so a new message needs a case here and an entry in kAllIds.
GoldenCase golden(PowerupMessage id, const Edge& e)
{
    GoldenCase c;
    std::vector<FieldBits>& f = c.fields;
    switch (id) {
    case PowerupMessage::PowerupUsed:
        start<NetPowerupUsedMessage>(c, id).use = edgeUse(e);
        appendUse(f, e);
        break;
    case PowerupMessage::WeaponSpawnedWithTransform: {
        auto& m = start<NetWeaponSpawnedWithTransformMessage>(c, id);
        m.serial = e.serial();
        // Pools run from 0 to 8. The 4-bit field could carry up to 15, and 9 is the first value
        // refused.
        m.pool = e.high ? 8 : 0;
        m.use = edgeUse(e);
        m.transform.position[0] = m.transform.position[2] = e.xz();
        m.transform.position[1] = e.y();
        setIdentity(m.transform.rotation);
        // A spawn carries no owner field; the receiver takes the sending peer as the owner of the
        // weapon.
        f.insert(f.end(), {{m.serial, kSerialBits}, {m.pool, kPoolBits}});
        appendUse(f, e);
        // x and z share a 20-bit range while y, between them, has a narrower 17-bit one. Position
        // and rotation come to 20 + 17 + 20 + 32 = 89 bits.
        f.insert(f.end(), {{e.xzStep(), kXZBits}, {e.yStep(), kYBits}, {e.xzStep(), kXZBits}, {kIdentityRotation, 32}});
        break;
    }
    case PowerupMessage::WeaponSpawned: {
        auto& m = start<NetWeaponSpawnedMessage>(c, id);
        m.serial = e.serial();
        m.pool = e.high ? 8 : 0;
        m.use = edgeUse(e);
        f.insert(f.end(), {{m.serial, kSerialBits}, {m.pool, kPoolBits}});
        appendUse(f, e);
        break;
    }
    case PowerupMessage::WeaponReleased: {
        auto& m = start<NetWeaponReleasedMessage>(c, id);
        m.owner = e.owner();
        m.serial = e.serial();
        f.insert(f.end(), {{m.owner, kOwnerBits}, {m.serial, kSerialBits}});
        break;
    }
    case PowerupMessage::WeaponPosition: {
        auto& m = start<NetWeaponPositionMessage>(c, id);
        m.serial = e.serial();
        m.state.time = e.time();
        m.state.position[0] = m.state.position[2] = e.xz();
        m.state.position[1] = e.y();
        m.state.flag = e.high;
        // Like the spawns, this sends the serial without an owner. With mode bit and id the stream
        // is 1 + 7 + 16 + 24 + 57 + 1 = 106 bits.
        f.insert(f.end(), {{m.serial, kSerialBits}, {e.timeStep(), kTimeBits}, {e.xzStep(), kXZBits},
                           {e.yStep(), kYBits}, {e.xzStep(), kXZBits}, {e.high, 1}});
        break;
    }
    case PowerupMessage::WeaponStateWithVelocity: {
        auto& m = start<NetWeaponStateWithVelocityMessage>(c, id);
        m.serial = e.serial();
        m.state.time = e.time();
        m.state.position[0] = m.state.position[2] = e.xz();
        m.state.position[1] = e.y();
        setIdentity(m.state.rotation);
        m.state.velocity[0] = m.state.velocity[1] = m.state.velocity[2] = e.velocity();
        m.state.flag = e.high;
        // The state stops at 3 although its 3-bit field could carry 7; the malformed table uses 4
        // to test that gap.
        m.state.state = e.high ? 3 : 0;
        f.insert(f.end(), {{m.serial, kSerialBits}, {e.timeStep(), kTimeBits}, {e.xzStep(), kXZBits},
                           {e.yStep(), kYBits}, {e.xzStep(), kXZBits}, {kIdentityRotation, 32},
                           {e.velocityStep(), kVelocityBits}, {e.velocityStep(), kVelocityBits},
                           {e.velocityStep(), kVelocityBits}, {e.high, 1}, {m.state.state, kModeBits}});
        break;
    }
    case PowerupMessage::WeaponState: {
        auto& m = start<NetWeaponStateMessage>(c, id);
        m.serial = e.serial();
        m.state.time = e.time();
        m.state.position[0] = m.state.position[2] = e.xz();
        m.state.position[1] = e.y();
        setIdentity(m.state.rotation);
        m.state.flag = e.high;
        // Here the mode is a member of the message itself, not the state member inside the motion
        // block. Velocity is not sent, so the block's velocity and state stay as initialised.
        m.mode = e.high ? 3 : 0;
        f.insert(f.end(), {{m.serial, kSerialBits}, {e.timeStep(), kTimeBits}, {e.xzStep(), kXZBits},
                           {e.yStep(), kYBits}, {e.xzStep(), kXZBits}, {kIdentityRotation, 32}, {e.high, 1},
                           {m.mode, kModeBits}});
        break;
    }
    case PowerupMessage::PowerupEffect: {
        auto& m = start<NetPowerupEffectMessage>(c, id);
        m.owner = e.owner();
        m.serial = e.serial();
        m.victim = e.player();
        // Set at both edges, so that the owner and the use are checked as those of a real weapon.
        // The malformed rows for owner 0 and use kind 18 start from this record.
        m.hasWeapon = 1;
        m.use = edgeUse(e);
        setVector(m.impact, e.raw());
        // A full 32-bit field with no range check, so all ones has to survive the trip.
        m.victimState = e.high ? 0xFFFFFFFFu : 0u;
        f.insert(f.end(), {{m.owner, kOwnerBits}, {m.serial, kSerialBits}, {m.victim, kPlayerBits}, {1, 1}});
        appendUse(f, e);
        appendVector(f, e.raw());
        f.push_back({m.victimState, 32});
        break;
    }
    case PowerupMessage::AttackDefended: {
        auto& m = start<NetAttackDefendedMessage>(c, id);
        m.attacker = m.defender = e.player();
        m.attackingKind = m.defendingKind = e.kind();
        // The low edge makes the distance negative, and the record must still be valid: the tests
        // pin that it be finite, not that it be positive.
        m.distance = e.raw();
        f.insert(f.end(), {{m.attacker, kPlayerBits}, {m.defender, kPlayerBits}, {m.attackingKind, kKindBits},
                           {m.defendingKind, kKindBits}, {floatBits(m.distance), 32}});
        break;
    }
    case PowerupMessage::WeaponTarget: {
        auto& m = start<NetWeaponTargetMessage>(c, id);
        m.owner = e.owner();
        m.serial = e.serial();
        // 12 at the high edge means no target and has to be accepted, whereas the victim of an
        // effect stops at 11.
        m.target = e.playerOrNone();
        m.flag = e.high;
        f.insert(f.end(), {{m.owner, kOwnerBits}, {m.serial, kSerialBits}, {m.target, kPlayerBits}, {e.high, 1}});
        break;
    }
    case PowerupMessage::WeaponLaunchState: {
        auto& m = start<NetWeaponLaunchStateMessage>(c, id);
        m.owner = e.owner();
        m.serial = e.serial();
        setVector(m.position, e.raw());
        // The opposite sign keeps the direction's bits different from those of position and
        // velocity, so writing it in the wrong place fails the comparison.
        setVector(m.direction, -e.raw());
        m.first = e.high;
        setVector(m.velocity, e.raw());
        f.insert(f.end(), {{m.owner, kOwnerBits}, {m.serial, kSerialBits}});
        appendVector(f, e.raw());
        appendVector(f, -e.raw());
        f.push_back({e.high, 1});
        appendVector(f, e.raw());
        break;
    }
    // The four teleport phases share one record and differ by id alone. Their 12-bit stream is the
    // shortest here: mode bit, id and player.
    case PowerupMessage::TeleportPoweringUp:
    case PowerupMessage::TeleportDematerialise:
    case PowerupMessage::TeleportMaterialise:
    case PowerupMessage::TeleportEnd:
        start<NetTeleportMessage>(c, id).player = e.player();
        f.push_back({e.player(), kPlayerBits});
        break;
    case PowerupMessage::WeaponValue: {
        auto& m = start<NetWeaponValueMessage>(c, id);
        m.owner = e.owner();
        m.serial = e.serial();
        // Values run from 0 to 6, leaving 7 as the one 3-bit pattern the receiver must refuse.
        m.value = e.high ? 6 : 0;
        f.insert(f.end(), {{m.owner, kOwnerBits}, {m.serial, kSerialBits}, {m.value, kValueBits}});
        break;
    }
    case PowerupMessage::WeaponVector: {
        auto& m = start<NetWeaponVectorMessage>(c, id);
        m.owner = e.owner();
        m.serial = e.serial();
        setVector(m.vector, e.raw());
        f.insert(f.end(), {{m.owner, kOwnerBits}, {m.serial, kSerialBits}});
        appendVector(f, e.raw());
        break;
    }
    }
    return c;
}

// Drives the round-trip, layout and truncation tests. It holds 17 ids: 20 to 39 without 29, 30 and
// 33.
const PowerupMessage kAllIds[] = {
    PowerupMessage::PowerupUsed,          PowerupMessage::WeaponSpawnedWithTransform,
    PowerupMessage::WeaponSpawned,        PowerupMessage::WeaponReleased,
    PowerupMessage::WeaponPosition,       PowerupMessage::WeaponStateWithVelocity,
    PowerupMessage::WeaponState,          PowerupMessage::PowerupEffect,
    PowerupMessage::AttackDefended,       PowerupMessage::WeaponTarget,
    PowerupMessage::WeaponLaunchState,    PowerupMessage::TeleportPoweringUp,
    PowerupMessage::TeleportDematerialise, PowerupMessage::TeleportMaterialise,
    PowerupMessage::TeleportEnd,          PowerupMessage::WeaponValue,
    PowerupMessage::WeaponVector,
};

TEST(NetPowerupMessages, EveryIdAtItsRangeEdgesMatchesTheReferenceBitsAndReadsBack)
{
    uint32_t layoutCount = 0;
    netPowerupLayouts(&layoutCount);
    // Fails when a layout is added or removed without updating kAllIds, which would otherwise
    // leave a new message untested.
    ASSERT_EQ(layoutCount, sizeof(kAllIds) / sizeof(kAllIds[0]));
    for (PowerupMessage id : kAllIds) {
        for (bool high : {false, true}) {
            SCOPED_TRACE(std::to_string(uint32_t(id)) + (high ? " high" : " low"));
            GoldenCase c = golden(id, Edge{high});
            const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(c.record);
            // Checked before writing, so a wrong golden record is reported as such and not as a
            // difference in bits. It also pins that both range ends are themselves legal.
            ASSERT_TRUE(powerupNetMessageValid(message));
            uint32_t expectedBits = 0;
            const std::vector<uint8_t> expected = pack(c.fields, &expectedBits);
            const nettest::Bits bits = nettest::write(message);
            // Has to stop the test on a mismatch, because the memcmp below takes its length from
            // the expected stream and assumes the written one is as long.
            ASSERT_EQ(bits.count, expectedBits);
            EXPECT_EQ(std::memcmp(bits.data, expected.data(), expected.size()), 0);

            alignas(8) uint8_t back[kNetMaxRecord];
            uint32_t readId = 0;
            ASSERT_EQ(powerupDecodeNetMessage(bits.data, bits.count, back, sizeof(back), &readId), qevo::QE_OK);
            EXPECT_EQ(readId, uint32_t(id));
            // The edges are exact steps of every quantised field, so the record comes back whole.
            EXPECT_EQ(std::memcmp(back, c.record, netMessageLayout(uint32_t(id))->size), 0);
        }
    }
}

TEST(NetPowerupMessages, IdsWithoutAMessageHaveNoLayout)
{
    // These are the gaps in the id range. A lookup must give null for them, not the layout of a
    // neighbour.
    for (uint32_t id : {29u, 30u, 33u})
        EXPECT_EQ(netMessageLayout(id), nullptr) << id;
    for (PowerupMessage id : kAllIds)
        EXPECT_EQ(netMessageLayout(uint32_t(id))->category, kNetPowerupCategory);
}

TEST(NetPowerupMessages, PackedRotationKeepsItsDroppedComponentPositive)
{
    // The largest component negative: the whole rotation comes back negated, the same rotation.
    const float q[4] = {0.1f, -0.9f, 0.3f, 0.2f};
    // The squares sum to 0.95, so the length is about 0.975 and the unit rotation about (0.103,
    // -0.923, 0.308, 0.205). Component 1 is the largest and is the one dropped.
    const float length = std::sqrt(0.01f + 0.81f + 0.09f + 0.04f);
    const float unit[4] = {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
    float back[4];
    // The sign of the dropped component is not stored, so packing must flip all four when it is
    // negative. The result is about (-0.103, 0.923, -0.308, -0.205).
    netUnpackRotation(netPackRotation(unit), back);
    EXPECT_GT(back[1], 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back[i], -unit[i], 0.004f) << i;
    // Three stored components whose squares pass 1 give a dropped 0, not a NaN.
    netUnpackRotation(0u | (1021u << 2) | (1021u << 12) | (1021u << 22), back);
    // The low two bits are 0, so component 0 is the rebuilt one. A NaN from the square root of a
    // negative remainder would compare unequal to 0 and fail here.
    EXPECT_EQ(back[0], 0.0f);
}

// ---- Refused records ----

std::vector<std::string> g_traces;

// The hook is a plain function pointer without context, which is why the messages go into a
// global. The text is copied, so it can be read after the call returns.
void keepTrace(const char*, const char* message)
{
    g_traces.emplace_back(message);
}

// Collects traces for the length of a scope and then puts the previous hook back, so a test that
// stops early does not leave its hook installed. Constructing one empties the shared list.
struct TraceCapture {
    TraceCapture() : previous(qevo::qeSetTraceHook(&keepTrace)) { g_traces.clear(); }
    ~TraceCapture() { qevo::qeSetTraceHook(previous); }
    qevo::QeTraceHook previous;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One row spoils one field of an otherwise valid record, so a refusal can be traced to that field.
// The function pointer takes lambdas as long as they capture nothing.
struct Malformed {
    const char* name;
    PowerupMessage id;
    void (*spoil)(uint8_t* record); // applied to the low-edge record before writing
};

// An unchecked view of the record; T must be the message struct of the row's id, or the wrong
// bytes are spoiled.
template <class T>
T& rec(uint8_t* r)
{
    return *reinterpret_cast<T*>(r);
}

// The bad integers are chosen to fit their wire widths, so they reach the decoder unaltered: 18 in
// 5 bits, 13 in 4, 65535 in 16, 4 and 7 in 3. NaN and infinity travel in raw float fields. A row
// that did not fit its width could be clamped back to a legal value and would test nothing.
const Malformed kMalformed[] = {
    {"use: kind 18", PowerupMessage::PowerupUsed, [](uint8_t* r) { rec<NetPowerupUsedMessage>(r).use.kind = 18; }},
    {"use: display kind 18", PowerupMessage::PowerupUsed, [](uint8_t* r) { rec<NetPowerupUsedMessage>(r).use.displayKind = 18; }},
    {"use: source owner 13", PowerupMessage::PowerupUsed, [](uint8_t* r) { rec<NetPowerupUsedMessage>(r).use.sourceOwner = 13; }},
    {"use: source serial 65535", PowerupMessage::PowerupUsed, [](uint8_t* r) { rec<NetPowerupUsedMessage>(r).use.sourceSerial = 65535; }},
    {"spawn: pool 9", PowerupMessage::WeaponSpawned, [](uint8_t* r) { rec<NetWeaponSpawnedMessage>(r).pool = 9; }},
    {"spawn: serial 65535", PowerupMessage::WeaponSpawned, [](uint8_t* r) { rec<NetWeaponSpawnedMessage>(r).serial = 65535; }},
    {"spawn with transform: pool 9", PowerupMessage::WeaponSpawnedWithTransform,
     [](uint8_t* r) { rec<NetWeaponSpawnedWithTransformMessage>(r).pool = 9; }},
    {"released: owner 0", PowerupMessage::WeaponReleased, [](uint8_t* r) { rec<NetWeaponReleasedMessage>(r).owner = 0; }},
    {"released: owner 13", PowerupMessage::WeaponReleased, [](uint8_t* r) { rec<NetWeaponReleasedMessage>(r).owner = 13; }},
    {"position: serial 65535", PowerupMessage::WeaponPosition, [](uint8_t* r) { rec<NetWeaponPositionMessage>(r).serial = 65535; }},
    {"state with velocity: mode 4", PowerupMessage::WeaponStateWithVelocity,
     [](uint8_t* r) { rec<NetWeaponStateWithVelocityMessage>(r).state.state = 4; }},
    {"state: mode 4", PowerupMessage::WeaponState, [](uint8_t* r) { rec<NetWeaponStateMessage>(r).mode = 4; }},
    {"effect: victim 12", PowerupMessage::PowerupEffect, [](uint8_t* r) { rec<NetPowerupEffectMessage>(r).victim = 12; }},
    {"effect: weapon owner 0", PowerupMessage::PowerupEffect, [](uint8_t* r) { rec<NetPowerupEffectMessage>(r).owner = 0; }},
    {"effect: NaN impact", PowerupMessage::PowerupEffect, [](uint8_t* r) { rec<NetPowerupEffectMessage>(r).impact[1] = kNaN; }},
    {"effect: infinite impact", PowerupMessage::PowerupEffect, [](uint8_t* r) { rec<NetPowerupEffectMessage>(r).impact[2] = kInf; }},
    {"effect: use kind 18", PowerupMessage::PowerupEffect, [](uint8_t* r) { rec<NetPowerupEffectMessage>(r).use.kind = 18; }},
    {"defended: attacker 12", PowerupMessage::AttackDefended, [](uint8_t* r) { rec<NetAttackDefendedMessage>(r).attacker = 12; }},
    {"defended: defending kind 18", PowerupMessage::AttackDefended, [](uint8_t* r) { rec<NetAttackDefendedMessage>(r).defendingKind = 18; }},
    {"defended: NaN distance", PowerupMessage::AttackDefended, [](uint8_t* r) { rec<NetAttackDefendedMessage>(r).distance = kNaN; }},
    {"target: owner 13", PowerupMessage::WeaponTarget, [](uint8_t* r) { rec<NetWeaponTargetMessage>(r).owner = 13; }},
    {"launch state: NaN velocity", PowerupMessage::WeaponLaunchState,
     [](uint8_t* r) { rec<NetWeaponLaunchStateMessage>(r).velocity[0] = kNaN; }},
    {"teleport: player 12", PowerupMessage::TeleportEnd, [](uint8_t* r) { rec<NetTeleportMessage>(r).player = 12; }},
    {"value: 7", PowerupMessage::WeaponValue, [](uint8_t* r) { rec<NetWeaponValueMessage>(r).value = 7; }},
    {"vector: NaN", PowerupMessage::WeaponVector, [](uint8_t* r) { rec<NetWeaponVectorMessage>(r).vector[0] = kNaN; }},
};

TEST(NetPowerupMessages, MalformedRecordsAreRefusedByTheDecoderAndTheHandlerWithATrace)
{
    for (const Malformed& row : kMalformed) {
        SCOPED_TRACE(row.name);
        GoldenCase c = golden(row.id, Edge{false});
        row.spoil(c.record);
        const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(c.record);
        // The writer clamps to the wire's range; what arrives is still out of the game's.
        const nettest::Bits bits = nettest::write(message);
        alignas(8) uint8_t back[kNetMaxRecord];
        // A known fill makes it visible whether the decoder wrote to the output before it refused
        // the record.
        std::memset(back, 0x5A, sizeof(back));
        uint32_t id = 0;
        EXPECT_EQ(powerupDecodeNetMessage(bits.data, bits.count, back, sizeof(back), &id), qevo::QE_EIO);
        EXPECT_EQ(back[0], 0x5A); // left alone

        // Built afresh for each row and after the decode, so the count below covers the handler
        // alone.
        TraceCapture traces;
        // This group is neither registered nor given a world, so the handler has to refuse the
        // record before it needs either.
        PowerupNetMessages group;
        // Sender 3 is a legal owner, so the refusal must come from the record and not from who
        // sent it.
        group.onMessage(message, 3);
        ASSERT_EQ(g_traces.size(), 1u);
        EXPECT_NE(g_traces[0].find("refused"), std::string::npos) << g_traces[0];
    }
}

TEST(NetPowerupMessages, TruncatedStreamsAreRefused)
{
    for (PowerupMessage id : kAllIds) {
        GoldenCase c = golden(id, Edge{true});
        const nettest::Bits bits = nettest::write(*reinterpret_cast<const NetGameMessage*>(c.record));
        alignas(8) uint8_t back[kNetMaxRecord];
        uint32_t readId = 0;
        // The last cut leaves 7 bits, the mode bit and six of the id's seven, so even the id
        // cannot be read. For a 12-bit teleport the three cuts leave 11, 4 and 7 bits.
        for (uint32_t cut : {1u, 8u, bits.count - kIdBits})
            EXPECT_EQ(powerupDecodeNetMessage(bits.data, bits.count - cut, back, sizeof(back), &readId), qevo::QE_EIO)
                << uint32_t(id) << " less " << cut;
    }
}

// ---- Handlers ----

struct RecordingWorld : PowerupNetWorld {
    // Karts 0 to 3 exist. Higher player numbers are valid on the wire but find no kart here.
    static constexpr uint32_t kKarts = 4;
    alignas(16) uint8_t kartStorage[kKarts][16] = {}; // never dereferenced: stand-ins for karts

    // The address serves as the kart's identity and is compared, not read through. Code under test
    // that looked inside a kart would read meaningless bytes.
    game::Kart* kart(uint32_t i) { return reinterpret_cast<game::Kart*>(kartStorage[i]); }

    struct Weapon {
        uint32_t owner, serial, kind;
    };
    // Serves both as the record of spawns and as the table findWeaponKind searches, so a test can
    // seed it to pretend that weapons exist.
    std::vector<Weapon> weapons;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> gameMessages;
    std::vector<std::string> gameMessageNames;
    // Used as a ring by makeRequest. A ninth request takes the first slot again, so no more than
    // eight may be live at a time.
    game::PowerupUseRequest requests[8];
    uint32_t hitCounts[8] = {};
    // live goes up in makeRequest and down in releaseRequest; a test that ends with it at 0 has
    // shown that the handlers gave back what they asked for.
    uint32_t live = 0, made = 0;
    uint32_t lastSpawnOwner = 0;
    bool lastSpawnHadTransform = false;

    // The offline test lists its weapons under owner 2 to agree with this, since motion messages
    // name a serial without an owner.
    uint32_t localPeer() const override { return 2; }
    game::Kart* findKart(uint32_t index) override { return index < kKarts ? kart(index) : nullptr; }
    // Finds a kart by address. Null or an unknown pointer gives 12, the wire's number for nobody.
    uint32_t playerIndexOf(const game::Kart* k) override
    {
        for (uint32_t i = 0; i < kKarts; ++i)
            if (k == kart(i))
                return i;
        return 12;
    }
    // A fixed, recognisable state that the hit test later looks for in the flags of the game
    // message.
    uint32_t victimStateOf(const game::Kart&) override { return kNetVictimTeleporting; }
    NetPowerupUse describeUse(const game::PowerupUseRequest& r) override
    {
        return {playerIndexOf(r.user), r.kind, r.kind, 0, 0, 0};
    }
    game::PowerupUseRequest* makeRequest(const NetPowerupUse& use, game::Kart& user) override
    {
        const uint32_t slot = made++ % 8;
        // Slots are reused, so the old contents and the hit count are cleared before the new user
        // and kind go in. The first countHit on a new request therefore returns 1.
        requests[slot] = game::PowerupUseRequest();
        requests[slot].setUser(&user, playerIndexOf(&user));
        requests[slot].kind = use.kind;
        hitCounts[slot] = 0;
        ++live;
        return &requests[slot];
    }
    void releaseRequest(game::PowerupUseRequest&) override { --live; }
    uint32_t countHit(game::PowerupUseRequest& r, float* awardTime) override
    {
        *awardTime = 0.0f;
        // The slot comes from pointer subtraction, so r must be a request handed out by
        // makeRequest; a caller's own request would index outside the array.
        return ++hitCounts[&r - requests];
    }
    void useKindWithRequest(uint32_t kind, game::PowerupUseRequest&) override
    {
        calls.push_back("use " + std::to_string(kind));
    }
    void sendGameMessage(game::GameMessageHeader* record, const char* name, uint32_t size) override
    {
        record->size = size;
        // The bytes are copied because the tests look at the message after the sender's call has
        // returned.
        gameMessages.emplace_back(reinterpret_cast<uint8_t*>(record), reinterpret_cast<uint8_t*>(record) + size);
        gameMessageNames.emplace_back(name);
    }
    void spawnWeapon(uint32_t pool, game::PowerupUseRequest&, uint32_t owner, uint32_t serial,
                     const qevo::QeMatrix4* transform) override
    {
        // The pool number is stored as the weapon kind, so a weapon spawned from pool 3 is later
        // found as kind 3.
        weapons.push_back({owner, serial, pool});
        lastSpawnOwner = owner;
        lastSpawnHadTransform = transform != nullptr;
        calls.push_back("spawn " + std::to_string(pool));
    }
    uint32_t findWeaponKind(uint32_t owner, uint32_t serial) override
    {
        for (const Weapon& w : weapons)
            if (w.owner == owner && w.serial == serial)
                return w.kind;
        // With this answer a hit falls back to raising the game message, as there is no weapon to
        // call.
        return kNetWeaponUnknown;
    }
    void releaseWeapon(uint32_t owner, uint32_t serial) override
    {
        // Logs the release but leaves the weapon in the list, so later lookups still find it.
        calls.push_back("release " + std::to_string(owner) + ":" + std::to_string(serial));
    }
    void applyWeaponState(uint32_t, uint32_t, const NetMotionState& s) override
    {
        calls.push_back("state " + std::to_string(s.state));
    }
    void hitWithWeapon(uint32_t, uint32_t, game::Kart&, game::PowerupUseRequest*, const qevo::QeVector4&,
                       uint32_t) override
    {
        calls.push_back("onHit");
    }
    void setRainCloudTarget(uint32_t, uint32_t, game::Kart*, bool) override { calls.push_back("target"); }
    void applyBalloonLaunch(uint32_t, uint32_t, const qevo::QeVector4&, const qevo::QeVector4&, bool,
                            const qevo::QeVector4&) override
    {
        calls.push_back("balloon");
    }
    void setSafetyCarValue(uint32_t, uint32_t, uint32_t value) override { calls.push_back("value " + std::to_string(value)); }
    void setShockwaveVelocity(uint32_t, uint32_t, const qevo::QeVector4&) override { calls.push_back("vector"); }
    void teleportPhase(PowerupMessage phase, game::Kart&) override
    {
        calls.push_back("teleport " + std::to_string(uint32_t(phase)));
    }
};

// An offline game: a dispatcher without a transport, the group registered with it.
struct NetPowerupOffline : ::testing::Test {
    NetMessageDispatcher dispatcher;
    RecordingWorld world;
    PowerupNetMessages group;
    void SetUp() override
    {
        // The group reaches the game through this pointer, so it is set before registration lets
        // messages arrive.
        group.world = &world;
        ASSERT_EQ(group.registerMessages(dispatcher), qevo::QE_OK);
    }
    // Runs before the members are destroyed, so the group leaves the dispatcher while both still
    // exist.
    void TearDown() override { group.unregisterMessages(); }
};

TEST_F(NetPowerupOffline, LocalDeliveryOneIsAppliedHereAndZeroIsNotDeliveredAtAll)
{
    // One weapon of the kind each message expects: target for the rain cloud, launch state for the
    // balloon, vector for the shockwave. The safety car is there so that an undelivered value is
    // not mistaken for a missing weapon.
    world.weapons = {{2, 7, kNetWeaponRainCloud}, {2, 8, kNetWeaponBalloon}, {2, 9, kNetWeaponShockwave},
                     {2, 10, kNetWeaponSafetyCar}};
    game::PowerupUseRequest request;
    request.setUser(world.kart(1), 1);
    request.kind = 0;
    const qevo::QeVector4 v = {1.0f, 2.0f, 3.0f, 0.0f};
    qevo::QeMatrix4 m = {};
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;

    // Local delivery 0: 20 to 23, 38, and 24 to 26 sent without it.
    group.sendPowerupUsed(request);
    group.sendWeaponSpawned(0, request, 3);
    group.sendWeaponSpawnedWithTransform(1, request, m, 4);
    group.sendWeaponReleased(2, 7);
    group.sendWeaponValue(2, 10, 5);
    group.sendWeaponPosition(7, v, 1.0f, true, false);
    NetMotionState moving = {};
    moving.velocity[0] = 5.0f;
    group.sendWeaponState(7, moving, false);
    // Checked halfway, so the list compared at the end can hold local deliveries and nothing left
    // over from the first group.
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(world.gameMessageNames.empty());

    // Local delivery 1.
    group.sendPowerupEffect(2, 9, *world.kart(3), &request, v);
    group.sendAttackDefended(world.kart(1), world.kart(3), 0, 4, 2.5f);
    group.sendWeaponTarget(2, 7, world.kart(3), true);
    group.sendWeaponLaunchState(2, 8, v, v, true, v);
    for (PowerupMessage phase : {PowerupMessage::TeleportPoweringUp, PowerupMessage::TeleportDematerialise,
                                 PowerupMessage::TeleportMaterialise, PowerupMessage::TeleportEnd})
        group.sendTeleport(phase, *world.kart(2));
    group.sendWeaponVector(2, 9, v);
    // The same state as above with the last argument true. It logs "state 0" because moving.state
    // was zero-initialised.
    group.sendWeaponState(7, moving, true); // a weapon that asks for local delivery

    // The order is that of the sends. Nothing pumps the dispatcher in between, so local delivery
    // has to happen within the send calls.
    const std::vector<std::string> expected = {"onHit",       "target",      "balloon",     "teleport 34", "teleport 35",
                                               "teleport 36", "teleport 37", "vector",      "state 0"};
    EXPECT_EQ(world.calls, expected);
    // The defended attack is the single game message. The effect on weapon 9 went to the weapon's
    // own hit call, so it must not raise WEAPONHIT as well.
    ASSERT_EQ(world.gameMessageNames.size(), 1u);
    EXPECT_EQ(world.gameMessageNames[0], "ATTACKDEFENDED");
    EXPECT_EQ(world.live, 0u); // every rebuilt request given back
}

TEST_F(NetPowerupOffline, AHitForAWeaponAlreadyGoneStillRaisesWeaponHitWithHitCountOne)
{
    game::PowerupUseRequest request;
    request.setUser(world.kart(1), 1);
    request.kind = 1;
    group.sendPowerupEffect(4, 99, *world.kart(0), &request, {0.0f, 1.0f, 0.0f, 0.0f}); // no such weapon here

    ASSERT_EQ(world.gameMessageNames.size(), 1u);
    EXPECT_EQ(world.gameMessageNames[0], "WEAPONHIT");
    // Guards the copy below, which takes the full struct size from the recorded bytes.
    ASSERT_EQ(world.gameMessages[0].size(), sizeof(game::WeaponHitMessage));
    game::WeaponHitMessage hit;
    std::memcpy(&hit, world.gameMessages[0].data(), sizeof(hit));
    EXPECT_EQ(hit.kind, 1u);
    EXPECT_EQ(hit.attacker, world.kart(1));
    EXPECT_EQ(hit.victim, world.kart(0));
    EXPECT_EQ(hit.values[0], 1u); // the rebuilt request's first hit
    EXPECT_EQ(hit.flags, uint32_t(kNetVictimTeleporting));
    EXPECT_TRUE(world.calls.empty()); // no onHit
    EXPECT_EQ(world.live, 0u);
}

TEST_F(NetPowerupOffline, AHitWithoutAUserRaisesWeaponHitOfKindNone)
{
    // No request and no weapon, so there is nobody to credit and no hit to count. The message must
    // still go out, with the one-past-the-end kind, a null attacker and a count of 0.
    group.sendPowerupEffect(0, 0, *world.kart(2), nullptr, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_EQ(world.gameMessageNames.size(), 1u);
    game::WeaponHitMessage hit;
    std::memcpy(&hit, world.gameMessages[0].data(), sizeof(hit));
    EXPECT_EQ(hit.kind, kNetPowerupKinds);
    EXPECT_EQ(hit.attacker, nullptr);
    EXPECT_EQ(hit.values[0], 0u);
}

TEST_F(NetPowerupOffline, ReceivedUsesAndSpawnsReachThePowerupAndWeaponSides)
{
    struct Case {
        uint32_t kind;
        const char* call; // null: only "POWERUPUSED"
    };
    // Kinds 6, 13 and 14 are applied directly through the world, while 5 and 0 become a game
    // message. The two routes exclude each other, which is why the branches below check both
    // lists.
    const Case cases[] = {{6, "use 6"}, {13, "use 13"}, {14, "use 14"}, {5, nullptr}, {0, nullptr}};
    for (const Case& c : cases) {
        // Both logs are cleared per row, since the comparison expects exactly one entry.
        world.calls.clear();
        world.gameMessageNames.clear();
        NetPowerupUsedMessage m;
        netInitMessage(&m, *netMessageLayout(uint32_t(PowerupMessage::PowerupUsed)));
        m.use = {1, c.kind, c.kind, 0, 0, 0};
        const nettest::Bits bits = nettest::write(m.header);
        ASSERT_EQ(dispatcher.receive(bits.data, bits.count, 5), qevo::QE_OK);
        if (c.call != nullptr) {
            EXPECT_EQ(world.calls, std::vector<std::string>{c.call});
            EXPECT_TRUE(world.gameMessageNames.empty());
        } else {
            EXPECT_TRUE(world.calls.empty());
            ASSERT_EQ(world.gameMessageNames.size(), 1u);
            EXPECT_EQ(world.gameMessageNames[0], "POWERUPUSED");
        }
    }
    // A use whose user has no kart here stops before any effect.
    world.calls.clear();
    NetPowerupUsedMessage none;
    netInitMessage(&none, *netMessageLayout(uint32_t(PowerupMessage::PowerupUsed)));
    // User 12 is legal on the wire, so the decoder lets it through and the handler has to stop
    // when no kart is found. Kind 13 would otherwise log "use 13".
    none.use = {12, 13, 13, 0, 0, 0};
    const nettest::Bits noneBits = nettest::write(none.header);
    ASSERT_EQ(dispatcher.receive(noneBits.data, noneBits.count, 5), qevo::QE_OK);
    EXPECT_TRUE(world.calls.empty());

    // A spawn takes the sender as its owner; a sender outside 1-12 is refused.
    NetWeaponSpawnedMessage spawn;
    netInitMessage(&spawn, *netMessageLayout(uint32_t(PowerupMessage::WeaponSpawned)));
    spawn.serial = 40;
    spawn.pool = 3;
    spawn.use = {0, 4, 4, 0, 0, 0};
    const nettest::Bits spawnBits = nettest::write(spawn.header);
    TraceCapture traces;
    // The handler refuses this spawn, yet receive still returns QE_OK, because the stream itself
    // decoded properly. The refusal shows in the trace and in the empty weapon list.
    ASSERT_EQ(dispatcher.receive(spawnBits.data, spawnBits.count, 13), qevo::QE_OK);
    EXPECT_TRUE(world.weapons.empty());
    EXPECT_EQ(g_traces.size(), 1u);
    // The same bytes from sender 7 are accepted, which shows that the sender alone decided the
    // refusal above.
    ASSERT_EQ(dispatcher.receive(spawnBits.data, spawnBits.count, 7), qevo::QE_OK);
    ASSERT_EQ(world.weapons.size(), 1u);
    EXPECT_EQ(world.lastSpawnOwner, 7u);
    EXPECT_FALSE(world.lastSpawnHadTransform);
    EXPECT_EQ(world.findWeaponKind(7, 40), 3u);

    // Messages for a weapon of another kind are ignored.
    world.calls.clear();
    NetWeaponValueMessage value;
    netInitMessage(&value, *netMessageLayout(uint32_t(PowerupMessage::WeaponValue)));
    value.owner = 7;
    value.serial = 40;
    value.value = 6;
    const nettest::Bits valueBits = nettest::write(value.header);
    // The weapon 7:40 exists but has kind 3 from its pool, not the safety car's kind, so the value
    // must not reach it.
    ASSERT_EQ(dispatcher.receive(valueBits.data, valueBits.count, 7), qevo::QE_OK);
    EXPECT_TRUE(world.calls.empty());
    // Covers the whole test: the requests made for the uses and for the spawn must have been
    // released by now.
    EXPECT_EQ(world.live, 0u);
}

TEST_F(NetPowerupOffline, SendersClampPositionsToTheWireRanges)
{
    nettest::Recorder transport;
    dispatcher.setTransport(&transport);
    // Each axis lies outside its range: 9000 becomes 5000, -800 becomes -500 and -7000 becomes
    // -5000.
    group.sendWeaponPosition(5, {9000.0f, -800.0f, -7000.0f, 1.0f}, 2.0f, false, false);
    ASSERT_EQ(transport.sent.size(), 1u);
    NetWeaponPositionMessage back;
    uint32_t id = 0;
    ASSERT_EQ(powerupDecodeNetMessage(transport.sent[0].bytes.data(), transport.sent[0].bits, &back, sizeof(back), &id),
              qevo::QE_OK);
    // Exact comparison works because the range ends are whole steps, 0 and the top one, and decode
    // without rounding error.
    EXPECT_EQ(back.state.position[0], 5000.0f);
    EXPECT_EQ(back.state.position[1], -500.0f);
    EXPECT_EQ(back.state.position[2], -5000.0f);
    // The recorder is a local that dies at the end of this body, before TearDown, so the
    // dispatcher must not keep a pointer to it.
    dispatcher.setTransport(nullptr);
}

} // namespace
