// Value packages: one contiguous little-endian block made offline that carries typed value buckets
// and named value sets. Loading never writes to the block: it checks every reference, count and
// length against the package's size and keeps what it found in a QeValuePackage, through which
// the block is then read.
//
// Layout (a reference is a 32-bit word whose top bit is set and whose low 23 bits are a byte offset
// from the package start; a word without the top bit is no reference):
//   package  +0 "!pkg"  +4 size in bytes  +8 root reference (a value set, or 0)  +12 reference to the table
//   table    +0 "!vca"  +4 bucket count n (string bucket included)  +8 reference to the string bucket
//            +12 + 4 (i - 1): reference to value bucket i, for i = 1 .. n - 1
//   strings  +0 "!sbi"  +4 data bytes  +8 data: per string a length byte L, L characters, a zero
//   values   +0 "!vbi"  +4 type code  +8 value count  +12 zero  +16 the values (at the type's alignment)
//   set      +0 "!idi"  +4 entry count m  +8 + 8 j: name id, value id
//   list     +0 "!ili"  +4 element count k  +8 + 4 j: a value id or a reference, as the reader expects
// A name id is an element index into the package's shortname bucket. A value id with the top bit
// set is a reference to a nested set; otherwise its top 8 bits are the package-local bucket (0 the
// strings, whose positions are byte offsets) and its low 24 bits the position.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeValueType;

const uint32_t QE_PACKAGE_MAX_BUCKETS = 64;   // string bucket included
const uint32_t QE_PACKAGE_MAX_SIZE = 1u << 23; // references carry 23-bit offsets
const uint32_t QE_PACKAGE_MAX_DEPTH = 32;      // nesting of value sets
const uint32_t QE_VALUE_ID_CHILD = 0x80000000u;

struct QeValuePackageBucket {
    const QeValueType* type; // null for the string bucket
    const uint8_t* values;   // string data for bucket 0
    uint32_t count;          // values, or string data bytes for bucket 0
};

// A checked package. Points into the caller's block, which must stay loaded and unchanged.
struct QeValuePackage {
    const uint8_t* base;
    uint32_t size;       // the size the package declares (at most the block's)
    uint32_t rootOffset; // offset of the root value set, 0 when none
    uint32_t bucketCount;
    int32_t shortNameBucket; // package-local bucket of the names, -1 when none
    QeValuePackageBucket buckets[QE_PACKAGE_MAX_BUCKETS];
};

// A value set inside a package, checked to lie within it.
struct QeValueSetBlock {
    const uint8_t* entries; // m entries of two 32-bit words
    uint32_t count;
    uint32_t offset; // of the "!idi" tag
};

// A list block inside a package, checked to lie within it.
struct QeValueListBlock {
    const uint8_t* elements; // k 32-bit words
    uint32_t count;
    uint32_t offset; // of the "!ili" tag
};

// Checks `size` bytes at `block` and fills *out. 14 for a null block, 5 for a block that does not
// start with "!pkg"; any other fault (a reference, count or length outside the package, a missing
// tag, an unknown or text type code, values not aligned for their type) records 14 and returns 5.
// Loading the same block again gives the same result.
QEerrno qeLoadPackage(const void* block, uint32_t size, QeValuePackage* out);

// The value set at `offset` (its "!idi" tag), checked to fit the package; 14 otherwise.
QEerrno qeValuePackageSet(const QeValuePackage& package, uint32_t offset, QeValueSetBlock* out);
// Entry j of a set: its name id and value id.
void qeValueSetEntry(const QeValueSetBlock& set, uint32_t j, uint32_t* nameId, uint32_t* valueId);
// The list at the offset a reference word denotes, checked to fit the package; 14 (recorded, with a
// trace line) for a word that is no reference or a block that is not a whole list.
QEerrno qeValuePackageList(const QeValuePackage& package, uint32_t reference, QeValueListBlock* out);
// Element j of a list (j below its count).
uint32_t qeValueListElement(const QeValueListBlock& list, uint32_t j);
// The offset a reference word denotes; false for a word without the reference bit.
bool qeValuePackageReference(uint32_t word, uint32_t* offset);
// The string at byte `position` of the string data, checked (length byte, characters and terminator
// inside the data); 14 otherwise. *length excludes the terminator.
QEerrno qeValuePackageString(const QeValuePackage& package, uint32_t position, const char** text, uint32_t* length);
// The 16 bytes of name `nameId` in the shortname bucket; 14 when there is no such name.
QEerrno qeValuePackageName(const QeValuePackage& package, uint32_t nameId, const char** name);
// Checks a value id of a set entry (not a child reference): bucket and position inside the package.
QEerrno qeValuePackageCheckId(const QeValuePackage& package, uint32_t valueId);
// The value word of the first entry of `set` named `name` (cut to 15 characters, exact); 2 when no
// entry has that name, 14 for an entry whose name id names no name.
QEerrno qeValuePackageFind(const QeValuePackage& package, const QeValueSetBlock& set, const char* name,
                           uint32_t* valueWord);
// The value of a value id when its bucket holds `type`: the address of its bytes (in the package,
// unaligned for a package that is); null when the id names no such value.
const uint8_t* qeValuePackageValue(const QeValuePackage& package, uint32_t valueId, const QeValueType* type);
// The text a value id names: a string (*length its characters), or a shortname (its 16 bytes, up
// to the first zero). 3 when the id names neither.
QEerrno qeValuePackageText(const QeValuePackage& package, uint32_t valueId, const char** text, uint32_t* length);

} // namespace qevo
