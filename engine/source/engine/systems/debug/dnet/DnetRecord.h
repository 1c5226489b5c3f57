// The tool link's wire record and the tag that names a message. A record is a big-endian 16-bit
// total length (counting itself, at most 16384), the type name and the second name, each a length
// byte (0..15) and that many bytes, then the payload. The parser never reads outside the bytes it
// is given: a stated length below the header's or above the limit, or a name length above 15,
// drops the link.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

enum : uint32_t {
    kDnetNameBytes = 16,        // a name field: at most 15 characters and the terminator
    kDnetMaxRecordBytes = 16384,
    kDnetMaxHeaderBytes = 34,   // length, two length bytes, two 15-character names
    kDnetMaxPayloadBytes = kDnetMaxRecordBytes - kDnetMaxHeaderBytes,
};

struct DnetMessageTag {
    char typeName[kDnetNameBytes];        // zero-padded
    char correlationName[kDnetNameBytes]; // zero-padded; a reply carries its request's

    // A tag of the two names, each cut to 15 characters; null reads as empty.
    static DnetMessageTag make(const char* type, const char* correlation);
    // A fresh receive tag: type "default", empty second name.
    static DnetMessageTag receiveDefault();
    bool hasType(const char* type) const; // compares all 16 bytes, as handlers match
    uint32_t headerBytes() const;          // 4 + both name lengths
};

// Writes the header and copies `length` payload bytes after it into `out` (capacity `capacity`).
// 40 when the record would pass 16384 bytes or the capacity; else *written is the record's size.
QEerrno dnetWriteRecord(const DnetMessageTag& tag, const void* payload, uint32_t length, uint8_t* out,
                        uint32_t capacity, uint32_t* written);

// Why parsing stopped.
enum class DnetParseStop : uint32_t {
    NeedMore, // the rest is the start of a record (or nothing)
    DropLink, // a malformed or oversize record: the link must be dropped
    Deferred, // a record found no room; it and what follows stay for the next pass
};

struct DnetParseResult {
    uint32_t consumed; // bytes of whole records handled
    DnetParseStop stop;
};

// Receives each whole record; answering 84 defers the record unless it is the first of the pass.
typedef QEerrno (*DnetRecordSink)(void* context, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);

// Parses the whole records held in [bytes, bytes + size) in order, handing each to `sink`.
DnetParseResult dnetParseRecords(const uint8_t* bytes, uint32_t size, DnetRecordSink sink, void* context);

// Reads a dotted quad of four decimal parts 0..255 into *address (host byte order). 22 for
// anything else, host names included.
QEerrno qeParseIpv4Address(const char* text, uint32_t* address);
inline bool qeIsLoopbackAddress(uint32_t address) { return (address >> 24) == 127; }

} // namespace qevo
