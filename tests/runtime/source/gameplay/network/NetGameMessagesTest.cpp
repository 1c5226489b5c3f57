// The network game messages on the wire: every kind round-trips within its quantisation step,
// the bit counts of the fixed decisions, clamping, and refusal of malformed streams.
#include "gameplay/network/NetGameMessages.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetFieldSerializer.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace network;

namespace {

// Fills every field of a table with a random value inside its range.
void randomise(qevo::QeRandom& random, const NetFieldDesc* table, uint8_t* record)
{
    // The table ends at the kNetEnd entry. The kind decides what the other members mean: min is a
    // bound for a ranged number but an offset for a list.
    for (const NetFieldDesc* f = table; f->kind != kNetEnd; ++f) {
        uint8_t* at = record + f->offset;
        switch (f->kind) {
        case kNetSignedRanged: {
            // The span plus one is the number of values: for -1 to 12 the remainder runs from 0 to
            // 13, and adding min gives -1 to 12, both ends included.
            const int32_t v = f->min + int32_t(random.next() % uint32_t(f->max - f->min + 1));
            std::memcpy(at, &v, 4);
            break;
        }
        case kNetUnsignedRanged: {
            // The one is added after the cast to unsigned, so a span of INT32_MAX does not
            // overflow.
            const uint32_t v = uint32_t(f->min) + random.next() % (uint32_t(f->max - f->min) + 1);
            std::memcpy(at, &v, 4);
            break;
        }
        case kNetQuantized: {
            const float v = random.rangeFloat(f->fmin, f->fmax);
            std::memcpy(at, &v, 4);
            break;
        }
        case kNetFlag:
            *at = uint8_t(random.next() % 3); // 2 arrives as 1
            break;
        // Four random parts divided by their length give the unit quaternion that the packing
        // expects.
        case kNetRotation: {
            float q[4], n = 0.0f;
            for (float& c : q) {
                c = random.rangeFloat(-1.0f, 1.0f);
                n += c * c;
            }
            for (float& c : q)
                c /= std::sqrt(n);
            std::memcpy(at, q, sizeof(q));
            break;
        }
        case kNetThreeFloats:
            for (int i = 0; i < 3; ++i) {
                const float v = random.rangeFloat(-100.0f, 100.0f);
                std::memcpy(at + 4 * i, &v, 4);
            }
            break;
        case kNetFloat: {
            const float v = random.rangeFloat(-1000.0f, 1000.0f);
            std::memcpy(at, &v, 4);
            break;
        }
        case kNetRecord:
            randomise(random, f->record, at);
            break;
        // For a list, min is the offset of its 16-bit count, measured from the record and not from
        // the entries, and max is its capacity. The count runs from 0 to max, so empty and full
        // lists both occur.
        case kNetList: {
            const uint16_t count = uint16_t(random.next() % uint32_t(f->max + 1));
            std::memcpy(record + f->min, &count, 2);
            for (uint32_t i = 0; i < count; ++i)
                randomise(random, f->record, at + i * f->recordSize);
            break;
        }
        case kNetByte:
            *at = uint8_t(random.next());
            break;
        case kNetShort: {
            const uint16_t v = uint16_t(random.next());
            std::memcpy(at, &v, 2);
            break;
        }
        case kNetUint64: {
            const uint64_t v = uint64_t(random.next()) << 32 | random.next();
            std::memcpy(at, &v, 8);
            break;
        }
        case kNetText: { // letters of any length that leaves room for the end
            const uint32_t length = random.next() % uint32_t(f->max);
            // The whole buffer is cleared first because expectEqual compares all max bytes, not
            // only the letters. The length is at most max - 1, which leaves a zero at the end.
            std::memset(at, 0, uint32_t(f->max));
            for (uint32_t i = 0; i < length; ++i)
                at[i] = uint8_t('a' + random.next() % 26);
            break;
        }
        default: // 32-bit words
            for (uint32_t i = 0; i < (f->kind == kNetTwoWords ? 2u : 1u); ++i) {
                const uint32_t v = random.next();
                std::memcpy(at + 4 * i, &v, 4);
            }
        }
    }
}

// Compares what arrived with what was sent, field by field, within each field's step.
void expectEqual(const NetFieldDesc* table, const uint8_t* sent, const uint8_t* got, uint32_t id)
{
    for (const NetFieldDesc* f = table; f->kind != kNetEnd; ++f) {
        const uint8_t* a = sent + f->offset;
        const uint8_t* b = got + f->offset;
        switch (f->kind) {
        case kNetQuantized: {
            float x, y;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            // Half a step, and the float rounding of a value measured from the range's end.
            const float rounding = (std::fabs(x) + std::fabs(f->fmin) + std::fabs(f->fmax)) * 1e-6f;
            EXPECT_NEAR(x, y, f->step * 0.5f + rounding) << "message " << id << " at " << f->offset;
            break;
        }
        // The byte sent may be any non-zero value, but a set flag has to arrive as exactly 1: a
        // sent 2 must come back as 1.
        case kNetFlag:
            EXPECT_EQ(*a != 0, *b == 1) << "message " << id << " at " << f->offset;
            break;
        case kNetRotation: {
            float q[4], r[4], dot = 0.0f;
            std::memcpy(q, a, 16);
            std::memcpy(r, b, 16);
            for (int i = 0; i < 4; ++i)
                dot += q[i] * r[i];
            // A quaternion and its negative are the same rotation, and the packing may return
            // either, so only the size of the dot product counts.
            EXPECT_GT(std::fabs(dot), 0.999f) << "message " << id << " at " << f->offset;
            break;
        }
        case kNetThreeFloats:
            EXPECT_EQ(std::memcmp(a, b, 12), 0) << "message " << id;
            break;
        case kNetRecord:
            expectEqual(f->record, a, b, id);
            break;
        case kNetList: {
            uint16_t count;
            std::memcpy(&count, sent + f->min, 2);
            // The counts are compared first, then only the entries in use: what lies beyond the
            // count was never sent and may differ.
            EXPECT_EQ(std::memcmp(sent + f->min, got + f->min, 2), 0) << "message " << id;
            for (uint32_t i = 0; i < count; ++i)
                expectEqual(f->record, a + i * f->recordSize, b + i * f->recordSize, id);
            break;
        }
        case kNetText:
            // The full buffer is compared, so the reader must clear the bytes after the text as
            // well as copy its letters.
            EXPECT_EQ(std::memcmp(a, b, uint32_t(f->max)), 0) << "message " << id;
            break;
        case kNetByte:
        case kNetShort:
        case kNetUint64:
        case kNetTwoWords:
            EXPECT_EQ(std::memcmp(a, b, f->kind == kNetByte ? 1 : f->kind == kNetShort ? 2 : 8), 0) << "message " << id;
            break;
        // The remaining kinds are plain 32-bit values, ranged integers and whole floats among
        // them. In-range values must arrive bit for bit, with no tolerance.
        default:
            EXPECT_EQ(std::memcmp(a, b, 4), 0) << "message " << id << " at " << f->offset;
        }
    }
}

// Room for the tagged form too: every ranged field of a tagged stream carries its bounds, so the
// largest records (the holding pen's race state) take several times the dispatcher's 512 bytes.
struct Wire {
    uint8_t buffer[4096] = {};
    qevo::QeBitStream out;
    uint32_t bits = 0;
    qevo::QEerrno write(const NetGameMessage& message, bool tagged = false)
    {
        // Attaching again starts the buffer over, so one Wire can carry several messages in turn
        // as long as each is read before the next write.
        out.attach(buffer, sizeof(buffer), tagged);
        const qevo::QEerrno err = netWriteMessage(out, message);
        bits = out.getWritePosition();
        return err;
    }
    qevo::QEerrno read(void* record, uint32_t size, uint32_t* id, uint32_t cutBits = 0)
    {
        qevo::QeBitStream in;
        // cutBits takes bits off the end to imitate a short packet. It must not exceed bits, since
        // the unsigned difference would wrap.
        in.attachBits(buffer, bits - cutBits);
        return netReadMessage(in, record, size, id);
    }
};

} // namespace

TEST(NetGameMessages, EveryKindRoundTripsWithinItsStep)
{
    qevo::QeRandom random;
    // A fixed seed makes a failing record come back on the next run.
    random.seed(1234);
    for (bool tagged : {false, true}) {
        for (uint32_t i = 0; i < netMessageLayoutCount(); ++i) {
            const NetMessageLayout& layout = *netMessageLayoutAt(i);
            for (int round = 0; round < 20; ++round) {
                // The buffers fit the largest record of any layout, and the alignment allows them
                // to be read through the message types.
                alignas(8) uint8_t sent[kNetMaxRecord], got[kNetMaxRecord];
                netInitMessage(sent, layout);
                // The walk starts at the second table entry, so what netInitMessage put in the
                // first one stays. A random value there could make the message unreadable.
                randomise(random, layout.fields + 1, sent);
                Wire wire;
                ASSERT_EQ(wire.write(*reinterpret_cast<NetGameMessage*>(sent), tagged), qevo::QE_OK) << layout.id;
                uint32_t id = 0;
                ASSERT_EQ(wire.read(got, sizeof(got), &id), qevo::QE_OK) << layout.id;
                EXPECT_EQ(id, layout.id);
                expectEqual(layout.fields + 1, sent, got, layout.id);
            }
        }
    }
}

// These sizes are part of the protocol: a changed range or field makes both ends disagree about
// where the next field begins. Id 61 takes 1 + 7 + 16 = 24 bits, and the score table 8 + 16 + 68 +
// 90 + 18 + 30 = 230.
TEST(NetGameMessages, BitCountsOfTheWireDecisions)
{
    struct Case {
        uint32_t id;
        uint32_t bits; // untagged, the stream's mode bit included
    };
    const Case cases[] = {
        {61, 1 + 7 + 16},      // the id and a 16-bit object id
        {69, 1 + 7},           // the id alone
        {15, 1 + 7 + 4 + 1},   // a flag takes 1 bit
        {89, 1 + 7 + 4 * 4},   // -1 to 12 takes 4 bits
        {98, 1 + 7 + 12},      // twelve flags
        {43, 1 + 7 + 16},
        {73, 1 + 7 + 4 * 4 + 4 * 17 + 6 * 15 + 6 * 3 + 6 * 5}, // the score table
    };
    for (const Case& c : cases) {
        alignas(8) uint8_t record[kNetMaxRecord];
        netInitMessage(record, *netMessageLayout(c.id));
        Wire wire;
        ASSERT_EQ(wire.write(*reinterpret_cast<NetGameMessage*>(record)), qevo::QE_OK);
        EXPECT_EQ(wire.bits, c.bits) << c.id;
    }
    // The argument is the span of a range, its maximum less its minimum. The range -1 to 12 spans
    // 13 and takes 4 bits, as 13 lies between 8 and 15; a span of 0 has one possible value and
    // takes no bits.
    EXPECT_EQ(netRangeBits(127), 7u);
    EXPECT_EQ(netRangeBits(13), 4u);
    EXPECT_EQ(netRangeBits(0), 0u);
    EXPECT_EQ(netRangeBits(65535), 16u);
}

TEST(NetGameMessages, ValuesArriveClampedAndFlagsAsOne)
{
    NetKartDamageStateMessage damage;
    netInitMessage(&damage, *netMessageLayout(uint32_t(network::KartMessage::DamageState)));
    // Out of range on purpose: the write still succeeds, and the receiver sees 3, the top of the
    // range.
    damage.damageState = 7;
    Wire wire;
    ASSERT_EQ(wire.write(damage.header), qevo::QE_OK);
    NetKartDamageStateMessage got;
    uint32_t id = 0;
    ASSERT_EQ(wire.read(&got, sizeof(got), &id), qevo::QE_OK);
    EXPECT_EQ(got.damageState, 3u);

    NetClientReadyMessage lobby;
    netInitMessage(&lobby, *netMessageLayout(uint32_t(ClientSyncMessage::Ready)));
    lobby.playerSlots[0] = -1;
    lobby.playerSlots[1] = 12;
    // The slot range is -1 to 12, so 40 must arrive as 12. Merely cutting its distance from the
    // minimum, 41, down to four bits would give 9, which reads back as slot 8.
    lobby.playerSlots[2] = 40;
    ASSERT_EQ(wire.write(lobby.header), qevo::QE_OK);
    NetClientReadyMessage lobbyGot;
    ASSERT_EQ(wire.read(&lobbyGot, sizeof(lobbyGot), &id), qevo::QE_OK);
    EXPECT_EQ(lobbyGot.playerSlots[0], -1);
    EXPECT_EQ(lobbyGot.playerSlots[1], 12);
    EXPECT_EQ(lobbyGot.playerSlots[2], 12);

    NetKartIdleMessage flag;
    netInitMessage(&flag, *netMessageLayout(uint32_t(network::KartMessage::Idle)));
    flag.flag = 200;
    ASSERT_EQ(wire.write(flag.header), qevo::QE_OK);
    NetKartIdleMessage flagGot;
    ASSERT_EQ(wire.read(&flagGot, sizeof(flagGot), &id), qevo::QE_OK);
    EXPECT_EQ(flagGot.flag, 1);
}

TEST(NetGameMessages, MalformedStreamsAreRefusedAndChangeNothing)
{
    qevo::QeRandom random;
    random.seed(99);
    for (uint32_t i = 0; i < netMessageLayoutCount(); ++i) {
        const NetMessageLayout& layout = *netMessageLayoutAt(i);
        alignas(8) uint8_t sent[kNetMaxRecord], got[kNetMaxRecord];
        netInitMessage(sent, layout);
        randomise(random, layout.fields + 1, sent);
        Wire wire;
        ASSERT_EQ(wire.write(*reinterpret_cast<NetGameMessage*>(sent)), qevo::QE_OK);
        const uint32_t payloadBits = wire.bits - 8; // past the mode bit and the id
        // The cuts lose one bit, half the payload and all of it. Message 15 has 5 payload bits, so
        // it is cut by 1, 2 and 5.
        for (uint32_t cut : {1u, payloadBits / 2, payloadBits}) {
            // A message that is only an id has no payload to cut, and half of a one-bit payload is
            // 0; a cut of 0 would leave a valid stream.
            if (cut == 0 || cut > payloadBits)
                continue;
            std::memset(got, 0xA5, sizeof(got));
            uint32_t id = 1000;
            EXPECT_EQ(wire.read(got, sizeof(got), &id, cut), qevo::QE_EIO) << layout.id << " cut " << cut;
            EXPECT_EQ(id, 1000u);
            // Every byte is checked, so a reader that stored the fields it had managed to decode
            // before the stream ran out would fail. The record may only be written once the whole
            // message has been read.
            for (uint8_t b : got)
                ASSERT_EQ(b, 0xA5);
        }
    }
}

TEST(NetGameMessages, UnknownIdsTagsAndShortRecords)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bits;
        // Counted apart from the bytes, because a stream can end inside one: the second case has a
        // single bit of its byte.
        uint32_t bitCount;
        qevo::QEerrno expect;
    };
    // Bit 0 is the mode bit; the id follows in 7 bits.
    const Case cases[] = {
        {"empty", {}, 0, qevo::QE_EIO},
        {"mode bit only", {0x00}, 1, qevo::QE_EIO},
        {"id 0", {0x00}, 8, qevo::QE_EFTYPE},
        {"id 127", {0xFE}, 8, qevo::QE_EFTYPE},
        {"id 6 without payload", {6 << 1}, 8, qevo::QE_EIO},
    };
    // Streams too short for an id or its payload give QE_EIO, while a complete id that has no
    // message gives QE_EFTYPE. 0xFE is a clear mode bit under seven set bits, which reads as id
    // 127; 6 << 1 puts id 6 above a clear mode bit.
    for (const Case& c : cases) {
        alignas(8) uint8_t record[kNetMaxRecord];
        qevo::QeBitStream in;
        in.attachBits(c.bits.data(), c.bitCount);
        uint32_t id = 0;
        EXPECT_EQ(netReadMessage(in, record, sizeof(record), &id), c.expect) << c.what;
    }
    // A tagged stream read where an untagged message was written fails on its tags.
    NetHatRespawnMessage sent;
    netInitMessage(&sent, *netMessageLayout(uint32_t(WorldObjectMessage::HatRespawn)));
    sent.objectId = 513;
    Wire wire;
    ASSERT_EQ(wire.write(sent.header, true), qevo::QE_OK);
    // Only eight bytes are offered for the record. Given a full-size buffer, tagged streams do
    // read back, as the round-trip test shows.
    uint8_t small[8];
    uint32_t id = 0;
    EXPECT_EQ(wire.read(small, sizeof(small), &id), qevo::QE_EINVAL);
}

TEST(NetGameMessages, ListsAboveTheirCapacityAreRefused)
{
    NetTrophyStateMessage trophy;
    netInitMessage(&trophy, *netMessageLayout(uint32_t(TrophyMessage::State)));
    // Twelve is written as a valid count, so that the stream is well formed until its count is
    // changed below.
    trophy.perPlayerCount = 12;
    Wire wire;
    ASSERT_EQ(wire.write(trophy.header), qevo::QE_OK);
    // Rewrite the count (16 bits after the mode bit, the id, the 24-bit time and the flag) as 13.
    const uint32_t at = 1 + 7 + 24 + 1;
    // The count starts at bit 1 + 7 + 24 + 1 = 33, and bits fill each byte from the lowest up. The
    // first one is therefore bit 1 of byte 4, and the count runs on into byte 6, which is why it
    // is patched bit by bit, with a mask that spares the neighbouring fields.
    for (uint32_t bit = 0; bit < 16; ++bit) {
        const uint32_t pos = at + bit;
        const uint8_t mask = uint8_t(1u << (pos % 8));
        wire.buffer[pos / 8] = (13u >> bit & 1u) ? (wire.buffer[pos / 8] | mask) : (wire.buffer[pos / 8] & ~mask);
    }
    NetTrophyStateMessage got;
    uint32_t id = 0;
    EXPECT_EQ(wire.read(&got, sizeof(got), &id), qevo::QE_EIO);
}

TEST(NetGameMessages, HostileRotationsGiveUnitQuaternions)
{
    // Any 32 bits decode to a rotation: finite and of unit length, so a received transform is
    // never scaled or sheared by them.
    for (uint32_t bits : {0xFFFFFFFFu, 0u, 0x3FFFFFFCu, 0x12345678u, 0u | (1021u << 2) | (1021u << 12) | (1021u << 22)}) {
        // The last word of the list leaves the low two bits clear and puts 1021 into each of the
        // ten-bit groups at bits 2, 12 and 22.
        float q[4];
        netUnpackRotation(bits, q);
        for (float c : q)
            EXPECT_TRUE(std::isfinite(c)) << std::hex << bits;
        // The squared length is compared with 1, so no square root is needed; the finite check
        // before it names a NaN or infinite part on its own.
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f) << std::hex << bits;
    }
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float back[4];
    netUnpackRotation(netPackRotation(identity), back);
    EXPECT_NEAR(back[3], 1.0f, 1e-3f);
    const float negative[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    // Packing may flip all four signs, so a w of -1 comes back as +1. Code that compares rotations
    // must not rely on the sign.
    netUnpackRotation(netPackRotation(negative), back);
    EXPECT_NEAR(back[3], 1.0f, 1e-3f); // the same rotation
}

TEST(NetGameMessages, FactoriesFillTheHeader)
{
    qetest::QeTestPool pool;
    struct Case {
        uint32_t id, category, sendOption;
    };
    const Case cases[] = {{6, 2, 0}, {68, 9, 1}, {73, 10, 0}, {91, 12, 0}, {100, 15, 0}};
    // The header values must come from the id alone, since nothing is set between creation and the
    // checks. The caller owns the message and gives it back to the same pool.
    for (const Case& c : cases) {
        NetGameMessage* m = netCreateMessage(pool, c.id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, c.id);
        EXPECT_EQ(m->category, c.category);
        EXPECT_EQ(m->sendOption, c.sendOption);
        pool.deallocate(m);
    }
    // An id without a layout gives null, so callers must check before they use the message.
    EXPECT_EQ(netCreateMessage(pool, 7), nullptr);
    NetLobbyPlayerInfoMessage pair;
    netInitMessage(&pair, *netMessageLayout(uint32_t(LobbyMessage::PlayerInfo)));
    EXPECT_EQ(pair.pair.value, 0xFFFF);
    NetScoreTableMessage scores;
    netInitMessage(&scores, *netMessageLayout(uint32_t(RaceMessage::ScoreTable)));
    // Fresh score rows hold 12 in every player field rather than 0, because 0 is a valid index and
    // would point at a real player.
    for (uint32_t player : scores.players)
        EXPECT_EQ(player, 12u);
    EXPECT_EQ(scores.values[3], 0u);
    EXPECT_EQ(scores.factors[5], 0.0f);
    const NetTimedPose pose = {3.5f, {1, 2, 3}, {0, 0, 0, 1}, 1};
    const NetMotionState motion = netMotionFromPose(pose);
    // The time carries over from the pose, while velocity and state start at zero; the 1 at the
    // end of the pose does not become the state.
    EXPECT_EQ(motion.time, 3.5f);
    EXPECT_EQ(motion.velocity[1], 0.0f);
    EXPECT_EQ(motion.state, 0u);
}

// Each table can be walked in two ways, and sender and receiver may only mix them if both give
// identical bits and identical records. A change to one walk has to be matched in the other.
TEST(NetGameMessages, PackedAndTypedWalksGiveTheSameBits)
{
    qevo::QeRandom random;
    random.seed(77);
    for (uint32_t i = 0; i < netMessageLayoutCount(); ++i) {
        const NetMessageLayout& layout = *netMessageLayoutAt(i);
        for (int round = 0; round < 20; ++round) {
            alignas(8) uint8_t sent[kNetMaxRecord];
            netInitMessage(sent, layout);
            randomise(random, layout.fields + 1, sent);
            // The header is spared so the id stays valid. All ones turns floats into NaN, flags
            // into 255 and list counts into 65535, so both walks must also agree on values no
            // sender should produce.
            if (round == 0) // out-of-range values are clamped the same way by both
                std::memset(sent + sizeof(NetGameMessage), 0xFF, layout.size - sizeof(NetGameMessage));
            // Zeroed so that unused bits in the last byte can't make the comparison below differ.
            uint8_t packed[kNetMaxRecord] = {}, typed[kNetMaxRecord] = {};
            qevo::QeBitStream a, b;
            a.attach(packed, sizeof(packed), false);
            b.attach(typed, sizeof(typed), false);
            // The walk begins at the first table entry here, the one randomise skipped, so that
            // entry is compared too.
            ASSERT_EQ(netWriteFields(a, layout.fields, sent), qevo::QE_OK) << layout.id;
            ASSERT_EQ(netWriteFieldsTyped(b, layout.fields, sent), qevo::QE_OK) << layout.id;
            ASSERT_EQ(a.getWritePosition(), b.getWritePosition()) << layout.id;
            EXPECT_EQ(std::memcmp(packed, typed, a.getWrittenBytes()), 0) << layout.id;

            alignas(8) uint8_t viaPacked[kNetMaxRecord], viaTyped[kNetMaxRecord];
            // The final comparison covers the whole record, including padding that no field
            // writes. Both copies start from zero so that only decoded fields can differ.
            std::memset(viaPacked, 0, sizeof(viaPacked));
            std::memset(viaTyped, 0, sizeof(viaTyped));
            qevo::QeBitStream ra, rb;
            ra.attachBits(packed, a.getWritePosition());
            // Both readers get the bits of the packed writer, so a difference between the records
            // can only come from the reading side.
            rb.attachBits(packed, a.getWritePosition());
            ASSERT_EQ(netReadFields(ra, layout.fields, viaPacked, layout.size), qevo::QE_OK) << layout.id;
            ASSERT_EQ(netReadFieldsTyped(rb, layout.fields, viaTyped, layout.size), qevo::QE_OK) << layout.id;
            // Equal records are not enough: a walk that stopped at another bit would misread
            // whatever follows in the stream.
            EXPECT_EQ(ra.getReadPosition(), rb.getReadPosition()) << layout.id;
            EXPECT_EQ(std::memcmp(viaPacked, viaTyped, layout.size), 0) << layout.id;
        }
    }
}
