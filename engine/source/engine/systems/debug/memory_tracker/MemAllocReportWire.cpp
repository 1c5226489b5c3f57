// Event reports in their wire form: every size is worked out before a byte is written, so a
// report that would not fit writes nothing past `capacity`.
#include "engine/systems/debug/memory_tracker/MemAllocReportWire.h"

#include <cstring>

namespace qevo {

namespace {

// Packs one memory event as a nested protobuf message. Sizes are worked out from the inside out,
// first the stack, then the event body, then the whole message, because each length prefix stands
// before the bytes it counts. The writing then runs front to back through Writer, which moves a
// bare pointer and checks no bounds. The size functions and the writes in memAllocPackEvent must
// therefore name the same fields under the same conditions: a field added to one side only makes
// the prefixes wrong.
enum WireType : uint32_t { eVarint = 0, eFixed64 = 1, eLengthDelimited = 2 };

// Field numbers of the messages, as the tool reads them.
enum StackField : uint32_t { eStackThreadId = 5, eStackToRemove = 6, eStackAddress = 7 };
enum EventField : uint32_t { eEventPool = 1, eEventAddress = 2 };
// The same number means different things in different events: 3 is the size of an allocation or a
// shrink, but the stack of a free.
enum AllocateField : uint32_t { eAllocSize = 3, eAllocAlignment = 4, eAllocLine = 5, eAllocSourceFile = 6, eAllocStack = 7 };
enum DeallocateField : uint32_t { eFreeStack = 3 };
enum ReallocDownField : uint32_t { eShrinkSize = 3, eShrinkStack = 4 };
enum ReinitialiseField : uint32_t { eResetStack = 2 };
enum TrackerField : uint32_t { eTrackerType = 1 };
// The event's field in TrackerMessage is one above its type's number.
constexpr uint32_t kEventFieldAboveType = 1;

// Counts seven bits to a byte, and zero still takes one byte: 127 takes one, 128 and 300 take two.
uint32_t varintBytes(uint64_t value)
{
    uint32_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

// Every tag here fits one byte (field numbers below 16).
constexpr uint32_t kTagBytes = 1;
constexpr uint32_t kFixed64Bytes = 8;

struct Writer {
    uint8_t* at;
    // Lowest seven bits go first, and a set top bit says that more bytes follow: 300 becomes 0xAC
    // 0x02.
    void varint(uint64_t value)
    {
        while (value >= 0x80) {
            *at++ = uint8_t(value | 0x80);
            value >>= 7;
        }
        *at++ = uint8_t(value);
    }
    void tag(uint32_t field, WireType type) { *at++ = uint8_t(field << 3 | type); }
    // Shifting puts the low byte first whatever the byte order of the host.
    void fixed64(uint64_t value)
    {
        for (uint32_t i = 0; i < kFixed64Bytes; ++i)
            *at++ = uint8_t(value >> (8 * i));
    }
    void bytes(const uint8_t* data, uint32_t length)
    {
        // memcpy must not be given a null pointer even for zero bytes, so an empty field may come
        // with null data.
        if (length != 0)
            memcpy(at, data, length);
        at += length;
    }
};

// Thread id and toRemove are counted even when zero, as they are written even then. With thread id
// 5, toRemove 0 and two frames this gives 2 + 2 + 18 = 22 bytes.
uint32_t stackBytes(const MemAllocEventWire& event)
{
    return kTagBytes + varintBytes(event.threadId) + kTagBytes + varintBytes(event.toRemove) +
           event.frameCount * (kTagBytes + kFixed64Bytes);
}

uint32_t lengthDelimitedBytes(uint64_t length)
{
    return kTagBytes + varintBytes(length) + uint32_t(length);
}

// The event message's own fields, the stack last.
uint64_t eventBytes(const MemAllocEventWire& event, uint32_t stack)
{
    uint64_t bytes = kTagBytes + kFixed64Bytes; // pool
    if (event.kind != MemAllocEventWire::eReinitialise)
        bytes += kTagBytes + kFixed64Bytes; // address
    if (event.kind == MemAllocEventWire::eAllocate) {
        bytes += kTagBytes + varintBytes(event.size) + kTagBytes + varintBytes(event.alignment) + kTagBytes +
                 varintBytes(event.line);
        // The flag decides, not the length: a present but empty name still costs its tag and a
        // zero length byte.
        if (event.hasSourceFile)
            bytes += lengthDelimitedBytes(event.sourceFileLength);
    } else if (event.kind == MemAllocEventWire::eReallocDown) {
        bytes += kTagBytes + varintBytes(event.size);
    }
    return bytes + lengthDelimitedBytes(stack);
}

uint32_t stackFieldOf(MemAllocEventWire::Kind kind)
{
    switch (kind) {
    case MemAllocEventWire::eAllocate:
        return eAllocStack;
    case MemAllocEventWire::eDeallocate:
        return eFreeStack;
    case MemAllocEventWire::eReallocDown:
        return eShrinkStack;
    case MemAllocEventWire::eReinitialise:
        break;
    }
    return eResetStack;
}

} // namespace

uint32_t memAllocPackEvent(const MemAllocEventWire& event, uint8_t* out, uint32_t capacity)
{
    const uint32_t stack = stackBytes(event);
    const uint64_t body = eventBytes(event, stack);
    const uint64_t total = kTagBytes + varintBytes(event.kind) + lengthDelimitedBytes(body);
    // Compared in 64 bits before the first write. Returning 0 is unambiguous, since a written
    // report has at least its type field.
    if (total > capacity)
        return 0;
    Writer w{out};
    w.tag(eTrackerType, eVarint);
    w.varint(event.kind);
    // An allocation has kind 2, so its body goes in field 3.
    w.tag(event.kind + kEventFieldAboveType, eLengthDelimited);
    w.varint(body);
    w.tag(eEventPool, eFixed64);
    w.fixed64(event.pool);
    if (event.kind != MemAllocEventWire::eReinitialise) {
        w.tag(eEventAddress, eFixed64);
        w.fixed64(event.address);
    }
    if (event.kind == MemAllocEventWire::eAllocate) {
        w.tag(eAllocSize, eVarint);
        w.varint(event.size);
        w.tag(eAllocAlignment, eVarint);
        w.varint(event.alignment);
        w.tag(eAllocLine, eVarint);
        w.varint(event.line);
        if (event.hasSourceFile) {
            w.tag(eAllocSourceFile, eLengthDelimited);
            w.varint(event.sourceFileLength);
            w.bytes(event.sourceFile, event.sourceFileLength);
        }
    } else if (event.kind == MemAllocEventWire::eReallocDown) {
        w.tag(eShrinkSize, eVarint);
        w.varint(event.size);
    }
    w.tag(stackFieldOf(event.kind), eLengthDelimited);
    w.varint(stack);
    w.tag(eStackThreadId, eVarint);
    w.varint(event.threadId);
    w.tag(eStackToRemove, eVarint);
    w.varint(event.toRemove);
    for (uint32_t i = 0; i < event.frameCount; ++i) {
        w.tag(eStackAddress, eFixed64);
        w.fixed64(event.frames[i]);
    }
    return uint32_t(w.at - out);
}

} // namespace qevo
