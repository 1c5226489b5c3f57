// The reading rules every sound document follows, over the engine's document reader (text XML
// or BXML alike): one forward pass of next-child, look-up and leave; looked-up attributes found
// only in the order they are asked for; counts; the common header; and the four property
// flavours with their game-parameter mapping lists.
//
// Codes: 83 a child or looked-up attribute that is absent; 86 an element name failing a
// case-sensitive check, or a malformed uint, int or bool; 87 an empty uint or a missing bound
// attribute; 5 a bound value that does not parse; 2 a property element of another name, or a
// mapping's curve that is not loaded; 12 out of memory; 1 an unsupported document version.
// A failed read stops at once: the caller abandons the document.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/xml/QeXmlReader.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeSoundCurveManager;
class QeSoundStringTable;
struct QeSoundMappingTable;

// A sound-object property: loaded and tuned values, random range, mappings.
struct QeSoundObjectProperty {
    float value;
    float range;
    bool useRange; // a "PropertyRange" was given
};

struct QeSoundDocHeader {
    uint32_t majorVersion;
    uint32_t minorVersion;
    char name[64]; // a longer name is cut
};

static const uint32_t kSoundDocMajorVersion = 14;
static const uint32_t kSoundDocMaxMinorVersion = 1;

class QeSoundDocReader {
public:
    // `pool` holds mapping tables; `curves` resolves their curve ids; `names` (may be null)
    // receives the debug names read by readIdAndName.
    QeSoundDocReader(QeIXmlReader& reader, QeIAllocPool& pool, QeSoundCurveManager& curves, QeSoundStringTable* names);

    QeIXmlReader& xml() { return reader; }
    // The pool new mapping tables come from: that of the record that will own them.
    void setTablePool(QeIAllocPool& tablePool) { pool = &tablePool; }

    // The root element, its name compared without case (2 otherwise), and the header's four
    // bound attributes (87 when one is missing, 5 when a version does not parse, 1 for a
    // version other than 14.0 or 14.1). The root stays entered.
    QEerrno enterRoot(const char* rootName, QeSoundDocHeader* header);

    // The next child element of the current element (other tokens are passed over); 83 when
    // there is none. The child becomes current; leave() ends it.
    QEerrno enterChild(QeXmlToken* out);
    // enterChild, then the name compared case-sensitively: `wrongName` when it differs.
    QEerrno enterNamedChild(const char* name, QEerrno wrongName, QeXmlToken* out);
    // Skips what is left of the current element; its parent becomes current.
    QEerrno leave();

    // Looked-up attributes of the current element: the walk goes on from the last one found and
    // never rewinds, so a name standing before it is not found (83).
    QEerrno lookUp(const char* name, const char** value);
    QEerrno lookUpUInt(const char* name, uint32_t* out);
    QEerrno lookUpUInt64(const char* name, uint64_t* out);
    QEerrno lookUpInt(const char* name, int32_t* out);
    QEerrno lookUpFloat(const char* name, float* out);
    QEerrno lookUpBool(const char* name, bool* out);
    // "count" (uint, required).
    QEerrno readCount(uint32_t* count);
    // "count", then "countTotal" after it.
    QEerrno readCountAndTotal(uint32_t* count, uint32_t* countTotal);
    // "id" (uint, required), then "name" (optional: absent, or standing before "id", records
    // nothing); a name is recorded in the string table under the id.
    QEerrno readIdAndName(uint32_t* id);
    // As readIdAndName, for a 64-bit guid already read by the caller.
    void recordGuidName(uint64_t guid, const char* name);

    // Plain property: the next child, its "name" equal to `name` without case (2 otherwise),
    // its "value" of the stated kind.
    QEerrno readFloatProperty(const char* name, float* out);
    QEerrno readIntProperty(const char* name, int32_t* out);
    QEerrno readBoolProperty(const char* name, bool* out);
    // Sound-object property: a float value, then any children in any order: "PropertyRange"
    // (the range) and "GameParameterMappingList" (into *mappings, replacing an earlier table).
    QEerrno readObjectProperty(const char* name, QeSoundObjectProperty* out, QeSoundMappingTable* mappings);
    // Named-text property: the next child with bound "name" and "value" (both required); a name
    // other than `name` (without case) gives 5. `parse` turns the value into its enumeration.
    QEerrno readNamedTextProperty(const char* name, uint32_t (*parse)(const char*), uint32_t* out);
    // Mapped property: element "Property" (86 otherwise), float value, then at most one child,
    // "GameParameterMappingList" (86 for another name).
    QEerrno readMappedProperty(const char* name, float* out, QeSoundMappingTable* mappings);
    // The mapping list whose element is current: "count", then count "GameParameterMapping"
    // elements each holding "GameParameter" and "Curve" (86 for other names; 2 when the curve is
    // not loaded). The new table replaces *table (the old one is freed).
    QEerrno readMappingList(QeSoundMappingTable* table);

private:
    QEerrno enterPropertyChild(const char* name, const char** value);
    QEerrno enterProperty(const char* name, const char** value);

    QeIXmlReader& reader;
    QeIAllocPool* pool;
    QeSoundCurveManager& curves;
    QeSoundStringTable* names;
};

// Element-name comparisons of the documents.
bool qeSoundNameIs(const QeXmlToken& token, const char* name);       // case-sensitive
bool qeSoundNameIsNoCase(const QeXmlToken& token, const char* name); // ASCII case-blind

} // namespace qevo
