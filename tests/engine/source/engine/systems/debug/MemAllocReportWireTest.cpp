// The tracker's event reports in their wire form are the bytes protobuf-c packs from the same
// TrackerMessage, for every event kind, with and without a source name and frames, and with
// values at the ends of their ranges; a report that would not fit writes nothing.
#include "engine/systems/debug/memory_tracker/MemAllocReportWire.h"

#include "dnet_memory_tracker.pb-c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// The message protobuf-c would be given for `event`, packed by it.
std::vector<uint8_t> packedByProtobuf(const MemAllocEventWire& event)
{
    // The INIT macros set the descriptor that protobuf-c walks when packing, and leave unset
    // submessage pointers null, so a struct must start from its macro before any field is filled.
    Qevo__Proto__Memory__Tracker__Stack stack = QEVO__PROTO__MEMORY__TRACKER__STACK__INIT;
    stack.threadid = event.threadId;
    stack.toremove = event.toRemove;
    stack.n_address = event.frameCount;
    // The generated struct holds a non-const pointer, hence the cast. The frames are borrowed from
    // the event and only read while packing, so the event's array must live until this function
    // returns.
    stack.address = const_cast<uint64_t*>(event.frames);
    Qevo__Proto__Memory__Tracker__TrackerMessage message = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__INIT;
    // All four bodies are declared outside the switch because the message keeps only a pointer to
    // the chosen one. Declared inside a case, the body would be gone by the time the message is
    // packed below.
    Qevo__Proto__Memory__Tracker__Allocate allocated = QEVO__PROTO__MEMORY__TRACKER__ALLOCATE__INIT;
    Qevo__Proto__Memory__Tracker__Deallocate freed = QEVO__PROTO__MEMORY__TRACKER__DEALLOCATE__INIT;
    Qevo__Proto__Memory__Tracker__Reallocdown shrunk = QEVO__PROTO__MEMORY__TRACKER__REALLOCDOWN__INIT;
    Qevo__Proto__Memory__Tracker__Reinitialise reset = QEVO__PROTO__MEMORY__TRACKER__REINITIALISE__INIT;
    // Each case links one body and sets the matching type. The other bodies stay unlinked, so they
    // add no bytes to the expected result.
    switch (event.kind) {
    case MemAllocEventWire::eAllocate:
        allocated.poolpointer = event.pool;
        allocated.address = event.address;
        allocated.size = event.size;
        allocated.alignment = event.alignment;
        allocated.linenumber = event.line;
        // Presence is carried apart from length: a name that is present with length 0 is still
        // packed as a field, while an absent one adds nothing.
        allocated.has_sourcefile = event.hasSourceFile;
        allocated.sourcefile.len = event.sourceFileLength;
        allocated.sourcefile.data = const_cast<uint8_t*>(event.sourceFile);
        allocated.stack = &stack;
        message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__ALLOCATE;
        message.allocate = &allocated;
        break;
    case MemAllocEventWire::eDeallocate:
        freed.poolpointer = event.pool;
        freed.address = event.address;
        freed.stack = &stack;
        message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__DEALLOCATE;
        message.deallocate = &freed;
        break;
    case MemAllocEventWire::eReallocDown:
        shrunk.poolpointer = event.pool;
        shrunk.address = event.address;
        shrunk.size = event.size;
        shrunk.stack = &stack;
        message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__REALLOCDOWN;
        message.reallocdown = &shrunk;
        break;
    case MemAllocEventWire::eReinitialise:
        reset.poolpointer = event.pool;
        reset.stack = &stack;
        message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__REINITIALISE;
        message.reinitialise = &reset;
        break;
    }
    // The size is asked for first because pack writes without being told how much room there is.
    // Resizing to the count pack returns leaves exactly the bytes it wrote.
    std::vector<uint8_t> bytes(qevo__proto__memory__tracker__tracker_message__get_packed_size(&message));
    bytes.resize(qevo__proto__memory__tracker__tracker_message__pack(&message, bytes.data()));
    return bytes;
}

} // namespace

TEST(MemAllocReportWire, EventReportsAreTheBytesProtobufPacksFromTheSameMessage)
{
    // The hex escape ends at K, which is no hex digit, so the first byte is 0x0e and the text
    // follows. With the terminator left out, the length passed on is 1 + 17 = 18 bytes.
    const uint8_t name[] = "\x0eKartComponent.cpp";
    std::vector<uint8_t> longName(255, 'a');
    std::vector<uint64_t> frames(256);
    // Every frame gets a different value, so a frame that is skipped, repeated or out of order
    // changes the packed bytes.
    for (uint32_t i = 0; i < frames.size(); ++i)
        frames[i] = 0x00007F0000000000ull + i * 0x1234567ull;
    const uint64_t top = ~0ull;

    struct Case {
        const char* what;
        MemAllocEventWire event;
    };
    // Gives each case the same ordinary values. The source name, the frames and toRemove are not
    // touched here, so a case that is about them sets them itself.
    auto make = [&](MemAllocEventWire::Kind kind) {
        MemAllocEventWire event;
        event.kind = kind;
        event.pool = 0x55D0C0FFEE10ull;
        event.address = 0x7F12345678F0ull;
        event.size = 48;
        event.alignment = 16;
        event.line = 120;
        event.threadId = 4242;
        return event;
    };
    std::vector<Case> cases;
    cases.push_back({"allocate, no source name", make(MemAllocEventWire::eAllocate)});
    {
        MemAllocEventWire event = make(MemAllocEventWire::eAllocate);
        event.hasSourceFile = true;
        event.sourceFile = name;
        event.sourceFileLength = sizeof(name) - 1;
        cases.push_back({"allocate with a name's difference", event});
    }
    {
        // Present but empty, with a null data pointer: the packer has to write the field without
        // reading from the pointer.
        MemAllocEventWire event = make(MemAllocEventWire::eAllocate);
        event.hasSourceFile = true;
        event.sourceFile = nullptr;
        event.sourceFileLength = 0;
        cases.push_back({"allocate with an empty name", event});
    }
    {
        MemAllocEventWire event = make(MemAllocEventWire::eAllocate);
        event.hasSourceFile = true;
        event.sourceFile = longName.data();
        event.sourceFileLength = uint32_t(longName.size());
        event.size = 0xFFFFFFFFu;
        event.alignment = 0xFFFF;
        event.line = 0xFFFF;
        event.pool = top;
        // Zero is the low end of the range, set beside the largest pool and thread id. Whether a
        // zero is written or left out is settled by protobuf-c's own output, not by this test.
        event.address = 0;
        event.threadId = top;
        event.toRemove = 65535;
        event.frames = frames.data();
        event.frameCount = uint32_t(frames.size());
        cases.push_back({"allocate at every limit, 256 frames", event});
    }
    {
        MemAllocEventWire event = make(MemAllocEventWire::eDeallocate);
        event.toRemove = 3;
        event.frames = frames.data();
        event.frameCount = 2;
        cases.push_back({"deallocate with two new frames", event});
    }
    cases.push_back({"deallocate", make(MemAllocEventWire::eDeallocate)});
    cases.push_back({"shrink", make(MemAllocEventWire::eReallocDown)});
    {
        // A removal count with no frames after it, so the stack part has to be right when its
        // address list is empty.
        MemAllocEventWire event = make(MemAllocEventWire::eReinitialise);
        event.toRemove = 1000;
        cases.push_back({"reset after a failed capture", event});
    }
    {
        MemAllocEventWire event = make(MemAllocEventWire::eDeallocate);
        event.frames = frames.data();
        event.frameCount = 15; // a stack of 137 bytes: its length takes two bytes
        cases.push_back({"a stack whose length passes 127", event});
    }

    for (const Case& c : cases) {
        const std::vector<uint8_t> expected = packedByProtobuf(c.event);
        // The room is ample for the largest case, 256 frames with a 255-byte name. Cutting the
        // buffer to the returned length makes the comparison below check the count as well as the
        // bytes.
        std::vector<uint8_t> out(4096, 0xEE);
        const uint32_t length = memAllocPackEvent(c.event, out.data(), uint32_t(out.size()));
        out.resize(length);
        EXPECT_EQ(out, expected) << c.what;
        // Exactly enough room is enough; a byte less writes nothing.
        std::vector<uint8_t> exact(expected.size() + 1, 0xEE);
        // The buffer has one byte more than the packer is told about. That last byte is a guard
        // and must still hold 0xEE afterwards.
        EXPECT_EQ(memAllocPackEvent(c.event, exact.data(), uint32_t(expected.size())), expected.size()) << c.what;
        EXPECT_EQ(exact.back(), 0xEE) << c.what << ": written past the room";
        // Here the buffer has the full size but the packer is told one byte less. It must return 0
        // and leave the whole fill in place, so a report cut off partway would fail the test.
        std::vector<uint8_t> short_(expected.size(), 0xEE);
        EXPECT_EQ(memAllocPackEvent(c.event, short_.data(), uint32_t(expected.size()) - 1), 0u) << c.what;
        EXPECT_EQ(short_, std::vector<uint8_t>(expected.size(), 0xEE)) << c.what << ": written though it did not fit";
    }
}
