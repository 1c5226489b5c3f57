// Attribute bindings: a small table that takes an element's attributes into typed variables in
// one pass over the reader's attributes. Entries not found keep their variables untouched, so
// callers preset defaults before parsing.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIXmlReader;

enum QeValueBindingKind : int32_t {
    QE_BIND_INT = 0,          // int32_t, scanned with "%d"
    QE_BIND_SIZE = 1,         // uint32_t, qeParseSize (K, M, G suffixes)
    QE_BIND_UINT64_HEX = 2,   // uint64_t, hexadecimal without prefix
    QE_BIND_FLOAT = 3,        // float
    QE_BIND_DOUBLE = 4,       // double
    QE_BIND_BOOL = 5,         // uint8_t: 1 for "true" (any case) or a text starting with '1'
    QE_BIND_TEXT_ADDRESS = 6, // const char*: the reader's own text, valid until the reader moves on
    QE_BIND_TEXT_BUFFER = 7,  // char[bufferSize]: bounded copy, a longer text is cut
};

struct QeValueBinding {
    int32_t kind;        // QeValueBindingKind; other values find the attribute but convert nothing
    const char* name;    // attribute name, compared exactly
    void* target;
    uintptr_t reserved;  // not used by parsing
    uint32_t bufferSize; // bytes at target for QE_BIND_TEXT_BUFFER
};

// Matches the current element's attributes against `count` entries: each attribute fills the
// first entry of its name not yet found. 0; 5 when a value does not convert (foundMask not
// written); 87 when an entry of requiredMask was not found (foundMask written). Both recorded.
QEerrno qeParseValueBindings(QeIXmlReader& reader, QeValueBinding* entries, uint32_t count, uint32_t requiredMask,
                             uint32_t* foundMask);

// A table of at most N entries (N = 1, 2, 3, 4 or 8).
template <uint32_t N>
class QeValueBindings {
    static_assert(N >= 1 && N <= 32, "the found mask has 32 bits");

public:
    QeValueBindings() : requiredMask(0), count(0) {}

    // Appends an entry; `required` sets its bit in requiredMask. Returns its index.
    uint32_t add(QeValueBindingKind kind, const char* name, void* target, bool required = false,
                 uint32_t bufferSize = 0)
    {
        const uint32_t i = count < N ? count++ : N - 1;
        entries[i] = QeValueBinding{kind, name, target, 0, bufferSize};
        if (required)
            requiredMask |= 1u << i;
        return i;
    }

    QEerrno parse(QeIXmlReader& reader, uint32_t* foundMask)
    {
        return qeParseValueBindings(reader, entries, count, requiredMask, foundMask);
    }
    QEerrno parseOne(QeIXmlReader& reader, uint32_t* foundMask)
    {
        static_assert(N == 1, "one-entry table");
        return parse(reader, foundMask);
    }
    QEerrno parseTwo(QeIXmlReader& reader, uint32_t* foundMask)
    {
        static_assert(N == 2, "two-entry table");
        return parse(reader, foundMask);
    }
    QEerrno parseThree(QeIXmlReader& reader, uint32_t* foundMask)
    {
        static_assert(N == 3, "three-entry table");
        return parse(reader, foundMask);
    }
    QEerrno parseFour(QeIXmlReader& reader, uint32_t* foundMask)
    {
        static_assert(N == 4, "four-entry table");
        return parse(reader, foundMask);
    }
    QEerrno parseEight(QeIXmlReader& reader, uint32_t* foundMask)
    {
        static_assert(N == 8, "eight-entry table");
        return parse(reader, foundMask);
    }

    QeValueBinding entries[N];
    uint32_t requiredMask;
    uint32_t count;
};

} // namespace qevo
