// The memory tracker's event reports (allocate, deallocate, shrink, reset) written straight in the
// wire form of their TrackerMessage: the same bytes protobuf-c packs from the message (proto2,
// fields in number order, the stack's frames unpacked), without building the message. Reports
// go out once an allocation, and the generic packer was the largest part of their cost.
#pragma once
#include <cstdint>

namespace qevo {

struct MemAllocEventWire {
    enum Kind : uint32_t { eAllocate = 2, eDeallocate = 3, eReallocDown = 4, eReinitialise = 5 }; // the message type
    Kind kind = eAllocate;
    uint64_t pool = 0;
    uint64_t address = 0;       // all but eReinitialise
    uint32_t size = 0;          // eAllocate, eReallocDown
    uint32_t alignment = 0;     // eAllocate
    uint32_t line = 0;          // eAllocate
    bool hasSourceFile = false; // eAllocate: the name's bytes follow
    const uint8_t* sourceFile = nullptr;
    uint32_t sourceFileLength = 0;
    uint64_t threadId = 0;
    uint32_t toRemove = 0;
    const uint64_t* frames = nullptr; // outermost first
    uint32_t frameCount = 0;
};

// Writes the report into `out`; its length, or 0 when it would pass `capacity` (nothing usable
// written then).
uint32_t memAllocPackEvent(const MemAllocEventWire& event, uint8_t* out, uint32_t capacity);

} // namespace qevo
