// The tool schemas as compiled: golden bytes where field numbers matter, a round trip of the
// memory tracker's message, and cut bytes that must not unpack.
#include "dnet_exposure.pb-c.h"
#include "dnet_general.pb-c.h"
#include "dnet_memory_tracker.pb-c.h"
#include "dnet_particles.pb-c.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the base member that generated messages begin with; its descriptor, set by the INIT macro,
// tells protobuf-c how to pack. Packing does not check for room, so the vector must have the
// computed size first.
std::vector<uint8_t> packed(const ProtobufCMessage* message)
{
    std::vector<uint8_t> bytes(protobuf_c_message_get_packed_size(message));
    protobuf_c_message_pack(message, bytes.data());
    return bytes;
}

} // namespace

TEST(DnetSchemas, FieldNumbersOnTheWireAreTheDeclaredOnes)
{
    // Scope is field 10 after fields 2..6 (tag 0x52); required fields go out even when zero.
    Qevo__Proto__Live__Edit__Particles__LiveLinkScope scope = QEVO__PROTO__LIVE__EDIT__PARTICLES__LIVE_LINK_SCOPE__INIT;
    scope.prototype = 1;
    uint8_t value = 0xAA;
    // A tag byte is the field number times 8 plus the wire type, 0 for a varint and 2 for
    // length-delimited. So effecthashedname, field 2, starts with 0x10, and the one-byte value,
    // field 6, with 0x32 and its length 1. The empty pack list writes nothing. The scope's 4 bytes
    // end in 0x10 0x00, its zero global flag.
    Qevo__Proto__Live__Edit__Particles__SyncEmitterParameter sync =
        QEVO__PROTO__LIVE__EDIT__PARTICLES__SYNC_EMITTER_PARAMETER__INIT;
    sync.effecthashedname = 2;
    sync.emitterindex = 3;
    sync.parameter = 4;
    sync.type = 5;
    sync.value.data = &value;
    sync.value.len = 1;
    sync.scope = &scope;
    EXPECT_EQ(packed(&sync.base), (std::vector<uint8_t>{0x10, 0x02, 0x18, 0x03, 0x20, 0x04, 0x28, 0x05, 0x32, 0x01,
                                                        0xAA, 0x52, 0x04, 0x08, 0x01, 0x10, 0x00}));

    // EffectStatus has no field 1: its fields are 2 and 3.
    Qevo__Proto__Live__Edit__Particles__QueryEffectStatusReply__EffectStatus status =
        QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS_REPLY__EFFECT_STATUS__INIT;
    // Tag 0x10 is field 2 and 0x18 is field 3. A renumbering from 1 would give 0x08 and 0x10
    // instead, which a round trip through the same schema would not notice.
    status.hashedeffectname = 7;
    status.isavailable = 1;
    EXPECT_EQ(packed(&status.base), (std::vector<uint8_t>{0x10, 0x07, 0x18, 0x01}));

    // An exposed item's variant is field 15 (tag 0x7A).
    Qevo__Proto__Variant__VariantValue variant = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
    variant.typeuid = 0x32336973u;
    Qevo__Proto__Exposure__ClassItemChanged change = QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED__INIT;
    change.variant = &variant;
    std::vector<uint8_t> bytes = packed(&change.base);
    // Three fields of a tag and a one-byte value fill bytes 0 to 5, so the next tag is at index 6.
    // There 0x2A is 5 * 8 + 2: field 5, length-delimited.
    ASSERT_GE(bytes.size(), 7u);
    EXPECT_EQ(bytes[6], 0x2A); // fields 1, 2, 3 (one byte each), then 5
}

TEST(DnetSchemas, AnAllocateRecordRoundTrips)
{
    // The frames include a value with all 64 bits set, so any narrowing on the way would show. The
    // message holds a pointer to this array and not a copy, so it must live until packing is done,
    // with n_address matching its length.
    uint64_t frames[3] = {0x00007F0012345678ull, 0x1000, 0xFFFFFFFFFFFFFFFFull};
    Qevo__Proto__Memory__Tracker__Stack stack = QEVO__PROTO__MEMORY__TRACKER__STACK__INIT;
    stack.threadid = 0x123456789ull;
    stack.toremove = 2;
    stack.n_address = 3;
    stack.address = frames;
    Qevo__Proto__Memory__Tracker__Allocate allocate = QEVO__PROTO__MEMORY__TRACKER__ALLOCATE__INIT;
    allocate.poolpointer = 0x00007FFF00001000ull; // 64-bit addresses: fixed64
    allocate.address = 0x00007FFF00002000ull;
    allocate.size = 48;
    allocate.alignment = 16;
    allocate.linenumber = 321;
    allocate.stack = &stack;
    // The type says which submessage the message carries, and the pointer beside it holds the
    // content. Both have to be set; pointers left null are not packed.
    Qevo__Proto__Memory__Tracker__TrackerMessage message = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__INIT;
    message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__ALLOCATE;
    message.allocate = &allocate;
    std::vector<uint8_t> bytes = packed(&message.base);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0x08); // type, field 1
    EXPECT_EQ(bytes[1], 0x02); // ALLOCATE
    EXPECT_EQ(bytes[2], 0x1A); // allocate, field 3, length-delimited

    // A null allocator means protobuf-c's default one. The result is a separate heap tree that
    // shares nothing with the locals above, so the comparisons really test what travelled in the
    // bytes.
    Qevo__Proto__Memory__Tracker__TrackerMessage* back =
        qevo__proto__memory__tracker__tracker_message__unpack(nullptr, bytes.size(), bytes.data());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type, QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__ALLOCATE);
    // Submessages that were not sent come back as null, so a reader must test the pointer before
    // following it.
    EXPECT_EQ(back->registerpool, nullptr);
    EXPECT_EQ(back->time, nullptr);
    ASSERT_NE(back->allocate, nullptr);
    EXPECT_EQ(back->allocate->poolpointer, allocate.poolpointer);
    EXPECT_EQ(back->allocate->address, allocate.address);
    EXPECT_EQ(back->allocate->size, 48u);
    EXPECT_EQ(back->allocate->alignment, 16u);
    EXPECT_EQ(back->allocate->linenumber, 321u);
    EXPECT_FALSE(back->allocate->has_sourcefile);
    ASSERT_NE(back->allocate->stack, nullptr);
    EXPECT_EQ(back->allocate->stack->threadid, stack.threadid);
    ASSERT_EQ(back->allocate->stack->n_address, 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(back->allocate->stack->address[i], frames[i]) << i;
    // Frees the nested allocate and stack messages with the root; they must not be freed one by
    // one.
    qevo__proto__memory__tracker__tracker_message__free_unpacked(back, nullptr);
}

TEST(DnetSchemas, CutOrMissingRequiredFieldsDoNotUnpack)
{
    // The id 300 needs two varint bytes, 0xAC 0x02. The flag is packed last, so cutting one byte
    // leaves its tag without a value.
    Qevo__Proto__Exposure__InstanceEnable enable = QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE__INIT;
    enable.instanceuid = 300;
    enable.enabled = 1;
    std::vector<uint8_t> enableBytes = packed(&enable.base);
    Qevo__Proto__General__StreamConnectRequest request = QEVO__PROTO__GENERAL__STREAM_CONNECT_REQUEST__INIT;
    uint8_t ip[4] = {127, 0, 0, 1};
    request.ip.data = ip;
    request.ip.len = 4;
    request.port = 7771;
    std::vector<uint8_t> requestBytes = packed(&request.base);
    struct Case {
        const char* what;
        const ProtobufCMessageDescriptor* descriptor;
        std::vector<uint8_t> bytes;
    };
    // Two kinds of damage. Some bytes stop early: the first four of the request announce a 4-byte
    // ip but hold two of its bytes, and the last case announces 127 bytes where one follows. The
    // others are well formed but lack a required field, which is why even zero bytes are refused
    // for listen.
    const Case cases[] = {
        {"enable cut by one", &qevo__proto__exposure__instance_enable__descriptor,
         std::vector<uint8_t>(enableBytes.begin(), enableBytes.end() - 1)},
        {"enable without enabled", &qevo__proto__exposure__instance_enable__descriptor, {0x08, 0x05}},
        {"request cut inside ip", &qevo__proto__general__stream_connect_request__descriptor,
         std::vector<uint8_t>(requestBytes.begin(), requestBytes.begin() + 4)},
        {"listen empty", &qevo__proto__general__listen__descriptor, {}},
        {"length past the end", &qevo__proto__general__stream_connect_request__descriptor, {0x0A, 0x7F, 0x01}},
    };
    for (const Case& c : cases) {
        // Unpacking through the descriptor lets one loop serve several message types. Null is the
        // sole sign of failure.
        ProtobufCMessage* message = protobuf_c_message_unpack(c.descriptor, nullptr, c.bytes.size(), c.bytes.data());
        EXPECT_EQ(message, nullptr) << c.what;
        if (message != nullptr)
            protobuf_c_message_free_unpacked(message, nullptr);
    }
}
