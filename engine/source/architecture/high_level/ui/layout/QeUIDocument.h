// Reading the UI's in-place documents (packages and layouts): checked value packages whose root
// is a dictionary of keys matched without regard to case. Every reference, count and length is
// checked by the package loader before these readers see it, so a lookup can only fail with a
// code: 3 for a missing key, 5 for a reference that leads to no block of the expected kind, 14 for
// a value of another type. The document is never written.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValuePackage.h"

#include <cstdint>

namespace qevo {

struct QeMatrix4;
struct QeVector4;

// How deep dictionaries and node records may nest in a UI document.
constexpr uint32_t QE_UI_MAX_DOCUMENT_DEPTH = 64;

struct QeUIDocDict {
    const QeValuePackage* package;
    QeValueSetBlock set;
    // Where the next lookup starts: just after the last key found. Readers ask for keys in the
    // order the writers store them, so most lookups match on their first comparison.
    mutable uint32_t hint = 0;
};

struct QeUIDocList {
    const QeValuePackage* package;
    QeValueListBlock list;
    uint32_t size() const { return list.count; }
    uint32_t item(uint32_t index) const { return qeValueListElement(list, index); }
};

// Checks `size` bytes as a package: 5 (with a trace line) when it is none.
QEerrno qeUIOpenDocument(const void* data, uint32_t size, QeValuePackage* out);
// The package's root dictionary; 5 when there is none.
QEerrno qeUIRootDict(const QeValuePackage& package, QeUIDocDict* out);
// The dictionary or list a value word refers to; 5 when the word refers to no block of that kind.
QEerrno qeUIBindDict(const QeValuePackage& package, uint32_t word, QeUIDocDict* out);
QEerrno qeUIBindList(const QeValuePackage& package, uint32_t word, QeUIDocList* out);
// Whether the word refers to a whole list, without recording anything.
bool qeUIIsList(const QeValuePackage& package, uint32_t word);

// The value word of the first key equal to `key` without regard to case: 3 when absent, 5 when an
// entry names no name.
QEerrno qeUIDictFind(const QeUIDocDict& dict, const char* key, uint32_t* word);
uint32_t qeUIDictSize(const QeUIDocDict& dict);

// A key as the documents store names (16 zero-padded bytes), lowered, for lookups that match
// several keys in one pass over a dictionary. Up to 15 characters.
struct QeUIDocKey {
    uint64_t stored[2];  // as the writers spell it
    uint64_t lowered[2];
};

constexpr QeUIDocKey qeUIDocKey(const char* key)
{
    QeUIDocKey out{{0, 0}, {0, 0}};
    for (uint32_t i = 0; i < 15 && key[i] != '\0'; ++i) {
        const char c = key[i] >= 'A' && key[i] <= 'Z' ? char(key[i] + ('a' - 'A')) : key[i];
        out.stored[i >> 3] |= uint64_t(uint8_t(key[i])) << ((i & 7) * 8);
        out.lowered[i >> 3] |= uint64_t(uint8_t(c)) << ((i & 7) * 8);
    }
    return out;
}

// One pass over the dictionary: words[k] gets the value word of the first entry equal to keys[k]
// without regard to case, and bit k of the answer is set when it was found. Keys are expected in
// the order the writers store them, so each entry is first compared with the next key in line.
// At most 32 keys; 5 when an entry names no name (the answer is then 0). `nameIds`, when given,
// has one entry a key (start them at kQeUINoNameId) and remembers which name of the package
// spelled each key as stored, so later scans of the same package match it without reading the
// name: documents name their keys through one shared name each.
constexpr uint32_t kQeUINoNameId = 0xFFFFFFFFu;
QEerrno qeUIDictScan(const QeUIDocDict& dict, const QeUIDocKey* keys, uint32_t keyCount, uint32_t* words,
                     uint32_t* found, uint32_t* nameIds = nullptr);
// Entry `index`: its key text (up to 15 characters, zero-padded to 16 bytes) and value word.
QEerrno qeUIDictEntry(const QeUIDocDict& dict, uint32_t index, const char** key, uint32_t* word);

// Typed getters: 3 absent, 14 another type; out untouched on failure. Integers accept the int32
// and uint32 stores; texts are strings or short names (not terminated for a 16-byte short name:
// use the length).
QEerrno qeUIDictGetInt(const QeUIDocDict& dict, const char* key, int32_t* out);
QEerrno qeUIDictGetUInt(const QeUIDocDict& dict, const char* key, uint32_t* out);
QEerrno qeUIDictGetFloat(const QeUIDocDict& dict, const char* key, float* out);
QEerrno qeUIDictGetBool(const QeUIDocDict& dict, const char* key, bool* out);
QEerrno qeUIDictGetText(const QeUIDocDict& dict, const char* key, const char** text, uint32_t* length);
QEerrno qeUIDictGetMatrix(const QeUIDocDict& dict, const char* key, QeMatrix4* out);
QEerrno qeUIDictGetVector(const QeUIDocDict& dict, const char* key, QeVector4* out);
QEerrno qeUIDictGetAssetId(const QeUIDocDict& dict, const char* key, uint64_t* out);
// The text copied into out (cut to capacity - 1, terminated); the getter's code.
QEerrno qeUIDictCopyText(const QeUIDocDict& dict, const char* key, char* out, uint32_t capacity);

// The same readings of a value word rather than a key (14 for another type).
QEerrno qeUIValueText(const QeValuePackage& package, uint32_t word, const char** text, uint32_t* length);
QEerrno qeUIValueUInt(const QeValuePackage& package, uint32_t word, uint32_t* out);
QEerrno qeUIValueMatrix(const QeValuePackage& package, uint32_t word, QeMatrix4* out);

} // namespace qevo
