// The 21 built-in value types. One descriptor class serves them all, switching on a kind number;
// the table below fixes each type's name, code, size and alignment. The registry is built on first
// use (and forced at program start), so lookups from other static initialisers find it complete.
#include "base/core/values/QeValueType.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeBinaryWriter.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/streams/QeStream.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"

#include <cinttypes>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qevo {

namespace {

// The order is load-bearing: a Kind indexes both kKinds and Registry::types, and alignment() takes
// K_SSTRING and everything after it as text. A new kind needs an entry at the same position in all
// three lists, with the two text kinds kept last.
enum Kind : uint32_t {
    K_INT8, K_UINT8, K_INT16, K_UINT16, K_INT32, K_UINT32, K_INT64, K_UINT64, K_BOOL, K_FLOAT,
    K_DOUBLE, K_RGBA, K_VECTOR3, K_VECTOR4, K_MATRIX4, K_QUAT, K_SHORTNAME, K_ASSETGUID,
    K_WORLDOBJECTID, K_SSTRING, K_DSTRING, K_COUNT
};

struct KindInfo {
    const char* name;
    uint32_t code;
    uint32_t size; // 0: the text object's size
    uint32_t alignment;
};

// Names must fit 15 characters, since lookups compare a zero-padded 16-byte field. vector3 takes
// 16 bytes, so a fourth float travels along with each copy and raw write. The zero sizes of the
// text kinds must not reach a memset or memcpy, which is why the methods below handle those kinds
// before using this table.
const KindInfo kKinds[K_COUNT] = {
    {"int8", qeFourCC("si08"), 1, 1},
    {"uint8", qeFourCC("ui08"), 1, 1},
    {"int16", qeFourCC("si16"), 2, 2},
    {"uint16", qeFourCC("ui16"), 2, 2},
    {"int32", qeFourCC("si32"), 4, 4},
    {"uint32", qeFourCC("ui32"), 4, 4},
    {"int64", qeFourCC("si64"), 8, 8},
    {"uint64", qeFourCC("ui64"), 8, 8},
    {"bool", qeFourCC("bool"), 1, 1},
    {"float", qeFourCC("fp32"), 4, 4},
    {"double", qeFourCC("fp64"), 8, 8},
    {"rgba", qeFourCC("rgba"), 4, 4},
    {"vector3", qeFourCC("vec3"), 16, 16},
    {"vector4", qeFourCC("vec4"), 16, 16},
    {"matrix4", qeFourCC("mat4"), 64, 16},
    {"quat", qeFourCC("quat"), 16, 16},
    {"shortname", qeFourCC("shnm"), 16, 8},
    {"assetguid", qeFourCC("auid"), 8, 8},
    {"worldobjectid", qeFourCC("woid"), 16, 8},
    {"sstring", qeFourCC("sstr"), 0, 4},
    {"dstring", qeFourCC("dstr"), 0, 4},
};

// Longest text a stream may hand a text value; longer lengths are treated as corrupt data.
const uint32_t kMaxStreamText = 1u << 24;

// ---- text objects -------------------------------------------------------------------------

QeStringBase& textOf(void* p) { return *static_cast<QeStringBase*>(p); }
const QeStringBase& textOf(const void* p) { return *static_cast<const QeStringBase*>(p); }
// A text object without a buffer reads as an empty string, so callers can measure and copy the
// result without a null check.
const char* textChars(const QeStringBase& s) { return s.c_str() != nullptr ? s.c_str() : ""; }

// Makes `text` (capacity bytes) the content of a dstring, growing it to fit. 12 on exhaustion.
QEerrno setDString(QeString& dst, const char* text, uint32_t capacity)
{
    // The capacity counts the terminator, so a text of 5 characters needs 6. A buffer that is
    // already large enough is reused as it is.
    if (dst.getCapacity() < capacity) {
        QEerrno err = dst.reserve(capacity);
        // Returning here skips the copy, which would otherwise run against a buffer too small for
        // the text.
        if (err != 0)
            return err;
    }
    qeStringCopy(dst.getBuffer(), text, dst.getCapacity());
    return QE_OK;
}

// ---- text forms ---------------------------------------------------------------------------

// Splits `text` (at most maxChars characters are looked at) at ',' and parses up to `count`
// components into out; missing components keep what out held.
template <class F>
void parseList(const char* text, uint32_t maxChars, uint32_t count, F parseOne)
{
    // Commas are overwritten with terminators, so the work is done on a copy and the caller's text
    // stays intact. A matrix written by toText fits: %g needs at most 12 characters for a float
    // such as -1.17549e-38, so 16 of them with 15 commas take 207 of the 255 allowed.
    char scratch[256];
    if (maxChars + 1 > sizeof(scratch))
        maxChars = sizeof(scratch) - 1;
    qeStringCopy(scratch, text, maxChars + 1);
    char* cursor = scratch;
    for (uint32_t i = 0; i < count && cursor != nullptr; ++i) {
        char* comma = qeStringFindChar(cursor, ',');
        if (comma != nullptr)
            *comma = '\0';
        // An empty part between two commas still reaches parseOne: "1,,3" calls it with index 1
        // and an empty string. Only components after the last part are left out.
        parseOne(i, cursor);
        cursor = comma != nullptr ? comma + 1 : nullptr;
    }
}

// Stores the parsed number even when it is out of range, so the caller always has something to
// narrow. No end pointer is requested, so text without digits is not reported here;
// qeIsCompleteValueText is the check for that.
QEerrno parseSignedRanged(const char* text, int32_t lo, int32_t hi, int32_t* out)
{
    int32_t v = qeStringToLong(text, nullptr, 0);
    *out = v;
    return (v < lo || v > hi) ? qeSetErrno(QE_EOVERFLOW) : QE_OK;
}

// The unsigned counterpart, with the same rule that *out is set on overflow too. For uint8 the
// text "300" gives EOVERFLOW, and the caller stores the low byte, 300 - 256 = 44.
QEerrno parseUnsignedRanged(const char* text, uint32_t hi, uint32_t* out)
{
    uint32_t v = qeStringToULong(text, nullptr, 0);
    *out = v;
    return v > hi ? qeSetErrno(QE_EOVERFLOW) : QE_OK;
}

// The number parsers follow the strtol convention: an end pointer still at the start means that no
// digits were found.
bool consumed(const char* text, const char* end)
{
    return end != nullptr && end != text;
}

// The copy supplies a terminator after 16 digits; without it the first half of a 32-digit id would
// be parsed together with the second. The caller must guarantee 16 readable characters.
uint64_t parseHex16(const char* text)
{
    char digits[17];
    memcpy(digits, text, 16);
    digits[16] = '\0';
    return qeStringToUInt64(digits, nullptr, 16);
}

// ---- the descriptor -----------------------------------------------------------------------

class QeBuiltinValueType final : public QeValueType {
public:
    // Registration links this object's address into the global list, so a descriptor has to stay
    // where it was constructed and outlive all lookups.
    explicit QeBuiltinValueType(Kind k) : kind(k) { registerType(kKinds[k].name); }

    QeValueBox* createValue(QeIAllocPool& pool) const override { return QeValueBox::create(this, pool); }
    uint32_t typeCode() const override { return kKinds[kind].code; }
    uint32_t size() const override
    {
        // The text kinds store a string object rather than characters, so their size comes from
        // the class and not from the table.
        if (kind == K_SSTRING)
            return sizeof(QeStringHeader);
        if (kind == K_DSTRING)
            return sizeof(QeString);
        return kKinds[kind].size;
    }
    uint32_t alignment() const override
    {
        // Both text kinds use the alignment of QeString; their alignment column in the table is
        // not read.
        return kind >= K_SSTRING ? uint32_t(alignof(QeString)) : kKinds[kind].alignment;
    }

    void initValue(void* storage, QeIAllocPool& pool) const override;
    void finishValue(void* storage) const override;
    QEerrno copy(void* destination, const QeTypedValue& value) const override;
    QEerrno toText(const QeTypedValue& value, char* buffer, uint32_t bufferSize) const override;
    QEerrno fromText(QeTypedValue& value, const char* text) const override;
    QEerrno writeRaw(const QeTypedValue& value, QeStream& stream) const override;
    QEerrno readRaw(QeTypedValue& value, QeStream& stream) const override;
    QEerrno writeOrdered(const QeTypedValue& value, QeBinaryWriter& writer) const override;
    QEerrno readOrdered(QeTypedValue& value, QeBinaryReader& reader) const override;

private:
    QEerrno readRawText(void* p, QeStream& stream) const;
    QEerrno readOrderedText(void* p, QeBinaryReader& reader) const;

    Kind kind;
};

// Turns raw storage into a live value. It must run before any other method touches the storage,
// because the text kinds need a constructed string object there.
void QeBuiltinValueType::initValue(void* storage, QeIAllocPool& pool) const
{
    switch (kind) {
    case K_RGBA:
        // Colours start as four 255 bytes, opaque white. The default branch zeroes everything
        // else, so a fresh matrix or quat is all zeros and not an identity.
        memset(storage, 0xFF, 4);
        break;
    case K_SSTRING:
        new (storage) QeStringHeader();
        break;
    case K_DSTRING:
        new (storage) QeString(pool);
        break;
    default:
        memset(storage, 0, kKinds[kind].size);
        break;
    }
}

// Ends what initValue began. Only the text kinds hold objects with a destructor; the others are
// plain bytes and need nothing.
void QeBuiltinValueType::finishValue(void* storage) const
{
    if (kind == K_SSTRING)
        static_cast<QeStringHeader*>(storage)->~QeStringHeader();
    else if (kind == K_DSTRING)
        static_cast<QeString*>(storage)->~QeString();
}

// The destination must already be initialised as this same kind, since the text branches call
// methods on the string object found there.
QEerrno QeBuiltinValueType::copy(void* destination, const QeTypedValue& value) const
{
    const void* source = value.data();
    if (kind == K_SSTRING) {
        const QeStringBase& src = textOf(source);
        // An sstring copy hands over the source's buffer and capacity instead of duplicating
        // characters. The buffer must therefore outlive the copy, and the two values share it. A
        // dstring, by contrast, gets its own characters below.
        static_cast<QeStringHeader*>(destination)->aim(const_cast<char*>(src.c_str()), src.getCapacity());
        return QE_OK;
    }
    if (kind == K_DSTRING) {
        const QeStringBase& src = textOf(source);
        return setDString(*static_cast<QeString*>(destination), textChars(src), src.getCapacity());
    }
    memcpy(destination, source, kKinds[kind].size);
    return QE_OK;
}

// Values are first copied into locals with memcpy, so reading them does not depend on the
// storage's alignment. The text of floats and doubles is lossy, as %g keeps six significant
// digits: 3.14159265 becomes 3.14159. Use the raw or ordered forms where exact bits matter.
QEerrno QeBuiltinValueType::toText(const QeTypedValue& value, char* buffer, uint32_t bufferSize) const
{
    const void* p = value.data();
    // These kinds answer EOVERFLOW when the text does not fit. The others return QE_OK even when
    // there is no buffer to write to, so their callers must size the buffer themselves.
    bool reportsCut = kind == K_MATRIX4 || kind == K_SHORTNAME || kind == K_SSTRING || kind == K_DSTRING;
    if (buffer == nullptr || bufferSize == 0)
        return reportsCut ? qeSetErrno(QE_EOVERFLOW) : QE_OK;
    float f[16];
    switch (kind) {
    case K_INT8: qeStringFormat(buffer, bufferSize, "%d", int(*static_cast<const int8_t*>(p))); break;
    case K_UINT8: qeStringFormat(buffer, bufferSize, "%u", unsigned(*static_cast<const uint8_t*>(p))); break;
    case K_INT16: {
        int16_t v;
        memcpy(&v, p, 2);
        qeStringFormat(buffer, bufferSize, "%d", int(v));
        break;
    }
    case K_UINT16: {
        uint16_t v;
        memcpy(&v, p, 2);
        qeStringFormat(buffer, bufferSize, "%u", unsigned(v));
        break;
    }
    case K_INT32: {
        int32_t v;
        memcpy(&v, p, 4);
        qeStringFormat(buffer, bufferSize, "%d", v);
        break;
    }
    case K_UINT32: {
        uint32_t v;
        memcpy(&v, p, 4);
        qeStringFormat(buffer, bufferSize, "%u", v);
        break;
    }
    case K_INT64: {
        int64_t v;
        memcpy(&v, p, 8);
        qeStringFormat(buffer, bufferSize, "%" PRId64, v);
        break;
    }
    case K_UINT64: {
        uint64_t v;
        memcpy(&v, p, 8);
        qeStringFormat(buffer, bufferSize, "%" PRIu64, v);
        break;
    }
    // Any nonzero byte prints as 1, so a bool's text is either 0 or 1.
    case K_BOOL: qeStringFormat(buffer, bufferSize, "%d", *static_cast<const uint8_t*>(p) != 0 ? 1 : 0); break;
    case K_FLOAT: memcpy(f, p, 4); qeStringFormat(buffer, bufferSize, "%g", double(f[0])); break;
    case K_DOUBLE: {
        double v;
        memcpy(&v, p, 8);
        qeStringFormat(buffer, bufferSize, "%g", v);
        break;
    }
    case K_RGBA: {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        char scratch[64];
        qeStringFormat(scratch, sizeof(scratch), "%u,%u,%u,%u", c[0], c[1], c[2], c[3]);
        qeStringCopy(buffer, scratch, bufferSize);
        break;
    }
    case K_VECTOR3:
        memcpy(f, p, 12);
        qeStringFormat(buffer, bufferSize, "%g,%g,%g", double(f[0]), double(f[1]), double(f[2]));
        break;
    case K_VECTOR4:
    case K_QUAT:
        memcpy(f, p, 16);
        qeStringFormat(buffer, bufferSize, "%g,%g,%g,%g", double(f[0]), double(f[1]), double(f[2]), double(f[3]));
        break;
    case K_MATRIX4: {
        memcpy(f, p, 64);
        buffer[0] = '\0';
        uint32_t used = 0;
        // Each piece is appended at the terminator of the previous one, with the remaining space
        // passed along. A negative count is taken as a piece that did not fit; the components
        // written before it stay in the buffer.
        for (int i = 0; i < 16; ++i) {
            int n = qeStringFormat(buffer + used, bufferSize - used, i == 0 ? "%g" : ",%g", double(f[i]));
            if (n < 0)
                return qeSetErrno(QE_EOVERFLOW);
            used += uint32_t(n);
        }
        break;
    }
    case K_SHORTNAME: {
        // All 16 stored bytes may be characters, because the binary reads accept any bytes. The
        // 17th byte guarantees a terminator for the copy.
        char name[17];
        memcpy(name, p, 16);
        name[16] = '\0';
        if (!qeStringCopy(buffer, name, bufferSize))
            return qeSetErrno(QE_EOVERFLOW);
        break;
    }
    case K_ASSETGUID: {
        uint64_t v;
        memcpy(&v, p, 8);
        // The 0x prefix matters: fromText parses with base 0 and relies on it to recognise the
        // zero-padded digits as hexadecimal.
        qeStringFormat(buffer, bufferSize, "0x%016" PRIx64, v);
        break;
    }
    case K_WORLDOBJECTID: {
        uint64_t w[2];
        memcpy(w, p, 16);
        // Two halves of 16 digits plus the terminator need 33 bytes. A smaller buffer is left
        // untouched, so callers must provide at least that much. The digits carry no prefix, and
        // fromText expects exactly this form.
        if (bufferSize > 32)
            qeStringFormat(buffer, bufferSize, "%016" PRIx64 "%016" PRIx64, w[0], w[1]);
        break;
    }
    case K_SSTRING:
    case K_DSTRING:
        if (!qeStringCopy(buffer, textChars(textOf(p)), bufferSize))
            return qeSetErrno(QE_EOVERFLOW);
        break;
    case K_COUNT: break;
    }
    return QE_OK;
}

// What a failure leaves behind depends on the kind. The 8-bit and 16-bit integers store the
// truncated number along with the error, a world object id is zeroed, and int32, int64, uint64,
// assetguid and bool keep their old value.
QEerrno QeBuiltinValueType::fromText(QeTypedValue& value, const char* text) const
{
    // No mutable data means the value is read-only. This is checked before the text, so a
    // read-only value reports EROFS even for null text.
    void* p = value.mutableData();
    if (p == nullptr)
        return qeSetErrno(QE_EROFS);
    if (text == nullptr)
        return qeSetErrno(QE_EINVAL);
    char* end = nullptr;
    QEerrno err = QE_OK;
    switch (kind) {
    case K_INT8: {
        int32_t v;
        err = parseSignedRanged(text, -128, 127, &v);
        *static_cast<int8_t*>(p) = int8_t(uint8_t(uint32_t(v)));
        break;
    }
    case K_UINT8: {
        uint32_t v;
        err = parseUnsignedRanged(text, 255, &v);
        *static_cast<uint8_t*>(p) = uint8_t(v);
        break;
    }
    case K_INT16: {
        int32_t v;
        err = parseSignedRanged(text, -32768, 32767, &v);
        // Going through unsigned types keeps the low 16 bits of an out-of-range number: "40000" is
        // stored as -25536 and reported as EOVERFLOW.
        uint16_t low = uint16_t(uint32_t(v));
        memcpy(p, &low, 2);
        break;
    }
    case K_UINT16: {
        uint32_t v;
        err = parseUnsignedRanged(text, 65535, &v);
        uint16_t low = uint16_t(v);
        memcpy(p, &low, 2);
        break;
    }
    case K_INT32: {
        int32_t v = qeStringToLong(text, &end, 0);
        if (!consumed(text, end))
            return qeSetErrno(QE_EINVAL);
        memcpy(p, &v, 4);
        break;
    }
    case K_UINT32: {
        uint32_t v;
        // Loading the old value first means that a failed parse which leaves v alone writes the
        // same number back.
        memcpy(&v, p, 4);
        err = qeParseSize(text, &v);
        memcpy(p, &v, 4);
        if (err != 0)
            qeSetErrno(err);
        break;
    }
    case K_INT64: {
        int64_t v = qeStringToInt64(text, &end, 0);
        if (!consumed(text, end))
            return qeSetErrno(QE_EINVAL);
        memcpy(p, &v, 8);
        break;
    }
    case K_UINT64:
    case K_ASSETGUID: {
        uint64_t v = qeStringToUInt64(text, &end, 0);
        if (!consumed(text, end))
            return qeSetErrno(QE_EINVAL);
        memcpy(p, &v, 8);
        break;
    }
    case K_BOOL: {
        bool v = false;
        err = qeParseBool(text, &v);
        if (err != 0)
            return qeSetErrno(QE_EINVAL);
        *static_cast<uint8_t*>(p) = v ? 1 : 0;
        break;
    }
    case K_FLOAT: {
        // No end pointer is used and err stays QE_OK, so bad text is not reported for floats,
        // doubles and the lists built from them. Callers that need a refusal ask
        // qeIsCompleteValueText first.
        float v = qeStringToFloat(text);
        memcpy(p, &v, 4);
        break;
    }
    case K_DOUBLE: {
        double v = qeStringToDouble(text);
        memcpy(p, &v, 8);
        break;
    }
    case K_RGBA: {
        // Alpha is preset to 255, so "10,20,30" gives 10,20,30,255. Each component keeps only its
        // low 8 bits, so 300 is stored as 44.
        uint8_t c[4] = {0, 0, 0, 0xFF};
        parseList(text, 127, 4, [&c](uint32_t i, const char* part) {
            c[i] = uint8_t(uint32_t(qeStringToLong(part, nullptr, 10)));
        });
        memcpy(p, c, 4);
        break;
    }
    case K_VECTOR3:
    case K_VECTOR4:
    case K_QUAT:
    case K_MATRIX4: {
        // Starting from zeros means components missing from the text become 0 instead of keeping
        // the old value: "1,2" as a vector3 stores 1,2,0. The copy covers 16 bytes for a vector3,
        // so its fourth float is cleared as well.
        float f[16] = {};
        uint32_t count = kind == K_VECTOR3 ? 3 : kind == K_MATRIX4 ? 16 : 4;
        parseList(text, kind == K_MATRIX4 ? 255 : 127, count,
                  [&f](uint32_t i, const char* part) { f[i] = qeStringToFloat(part); });
        memcpy(p, f, kKinds[kind].size);
        break;
    }
    case K_SHORTNAME: {
        // Zero padding fills the rest of the field and at most 15 characters are kept, so equal
        // names have equal bytes. A longer name is cut without an error.
        char name[16] = {};
        qeStringCopy(name, text, sizeof(name));
        memcpy(p, name, 16);
        break;
    }
    case K_WORLDOBJECTID: {
        uint64_t w[2] = {0, 0};
        // Looking one character past 32 tells an id of the right length from a longer one without
        // scanning the whole text. Empty text stores a zero id and succeeds; any other length
        // stores zeros and gives EINVAL.
        uint32_t length = qeStringLengthBounded(text, 33);
        if (length == 32) {
            w[0] = parseHex16(text);
            w[1] = parseHex16(text + 16);
        } else if (length != 0) {
            err = qeSetErrno(QE_EINVAL);
        }
        memcpy(p, w, 16);
        break;
    }
    case K_SSTRING: {
        QeStringBase& s = textOf(p);
        // An sstring cannot grow: the text must fit the buffer its header already points at,
        // terminator included. Without a buffer even empty text is refused.
        if (s.getCapacity() == 0 || s.getBuffer() == nullptr || !qeStringCopy(s.getBuffer(), text, s.getCapacity()))
            return qeSetErrno(QE_EOVERFLOW);
        break;
    }
    case K_DSTRING: {
        uint32_t length = qeStringLength(text);
        // The limit is the one lengthFits applies when reading, so a text accepted here is not
        // rejected later for its length alone. It also keeps length + 1 from overflowing.
        if (length >= kMaxStreamText)
            return qeSetErrno(QE_EOVERFLOW);
        err = setDString(*static_cast<QeString*>(p), text, length + 1);
        if (err != 0)
            qeSetErrno(err);
        break;
    }
    case K_COUNT: break;
    }
    return err;
}

// Writes the value's bytes as they lie in memory, with no byte-order handling. Texts are a length
// followed by the characters without a terminator: "abc" takes 2 + 3 bytes as an sstring and 4 + 3
// as a dstring, so the two forms cannot be read as each other.
QEerrno QeBuiltinValueType::writeRaw(const QeTypedValue& value, QeStream& stream) const
{
    const void* p = value.data();
    if (kind == K_SSTRING || kind == K_DSTRING) {
        const char* text = textChars(textOf(p));
        uint32_t length = qeStringLength(text);
        QEerrno err;
        if (kind == K_SSTRING) {
            // The length prefix has 16 bits. Clamping keeps prefix and characters in step: a text
            // of 70000 characters is written as its first 65535, where plain truncation of the
            // number would announce 4464.
            if (length > 0xFFFF)
                length = 0xFFFF;
            uint16_t n = uint16_t(length);
            err = stream.write(&n, 2);
        } else {
            err = stream.write(&length, 4);
        }
        if (err == 0 && length != 0)
            err = stream.write(text, length);
        return err;
    }
    return stream.write(p, kKinds[kind].size);
}

// Bytes left in a stream that knows its size; lengths beyond them are corrupt.
static bool lengthFits(QeStream& stream, uint32_t length)
{
    if (length >= kMaxStreamText)
        return false;
    uint32_t total = stream.size();
    uint32_t at = stream.tell();
    // A total of 0 is taken as an unknown size, which leaves only the general limit. The position
    // is compared before subtracting because total - at would wrap if it were larger. With size
    // 100 and position 40, a length of 60 passes and 61 fails.
    return total == 0 || at > total || length <= total - at;
}

// Grows the dstring to `length` characters and reads them; what was read stays terminated, so a
// short read leaves no characters of the old text behind. *got: the characters read.
static QEerrno readDStringChars(QeString& s, QeStream& stream, uint32_t length, uint32_t* got)
{
    *got = 0;
    // The length comes from the stream, so it is checked before memory is reserved; a corrupt
    // prefix then fails without a huge allocation.
    if (!lengthFits(stream, length))
        return qeSetErrno(QE_EOVERFLOW);
    if (s.getCapacity() < length + 1) {
        QEerrno err = s.reserve(length + 1);
        if (err != 0)
            return qeSetErrno(err);
    }
    QEerrno err = stream.read(s.getBuffer(), length, got);
    // Clamping keeps the terminator's index within the length + 1 bytes reserved above, whatever
    // count the stream reports.
    if (*got > length)
        *got = length;
    s.getBuffer()[*got] = '\0';
    // A short read is not an error here. Each caller compares *got with the length and picks its
    // own code: EIO for raw data, EOVERFLOW for ordered data.
    return err != 0 ? qeSetErrno(err) : QE_OK;
}

QEerrno QeBuiltinValueType::readRawText(void* p, QeStream& stream) const
{
    if (kind == K_SSTRING) {
        uint16_t length = 0;
        QEerrno err = stream.readExact(&length, 2);
        if (err != 0)
            return qeSetErrno(err);
        QeStringBase& s = textOf(p);
        // With no buffer only an empty text can be accepted. Otherwise the characters remain
        // unread, so the stream is not positioned at the next value.
        if (s.getCapacity() == 0 || s.getBuffer() == nullptr)
            return length == 0 ? QE_OK : qeSetErrno(QE_EIO);
        // One byte is reserved for the terminator. With capacity 8 and a stored length of 10, 7
        // characters are read and terminated, 3 stay in the stream, and the call returns EIO
        // because the text was cut. The caller must not go on reading as if the value had been
        // consumed.
        uint32_t keep = length < s.getCapacity() - 1 ? length : s.getCapacity() - 1;
        uint32_t got = 0;
        err = stream.read(s.getBuffer(), keep, &got);
        if (got > keep)
            got = keep;
        s.getBuffer()[got] = '\0';
        if (err != 0)
            return qeSetErrno(err);
        if (got < keep || keep < length)
            return qeSetErrno(QE_EIO);
        return QE_OK;
    }
    uint32_t length = 0;
    QEerrno err = stream.readExact(&length, 4);
    if (err != 0)
        return qeSetErrno(err);
    uint32_t got = 0;
    err = readDStringChars(*static_cast<QeString*>(p), stream, length, &got);
    if (err != 0)
        return err;
    return got < length ? qeSetErrno(QE_EIO) : QE_OK;
}

QEerrno QeBuiltinValueType::readRaw(QeTypedValue& value, QeStream& stream) const
{
    void* p = value.mutableData();
    if (p == nullptr)
        return qeSetErrno(QE_EROFS);
    if (kind == K_SSTRING || kind == K_DSTRING)
        return readRawText(p, stream);
    // Reading into a local first leaves the value unchanged when the stream fails or ends early.
    // The 64 bytes match the largest fixed size, matrix4; a bigger kind needs a bigger buffer.
    uint8_t bytes[64];
    uint32_t size = kKinds[kind].size;
    uint32_t got = 0;
    QEerrno err = stream.read(bytes, size, &got);
    if (err != 0)
        return qeSetErrno(err);
    if (got < size)
        return qeSetErrno(QE_EIO);
    memcpy(p, bytes, size);
    return QE_OK;
}

// Hands each value to the writer in units of its own width, so the writer decides how a unit is
// laid out. The grouping has to match readOrdered case by case; rgba, for example, is one 32-bit
// unit and not four bytes.
QEerrno QeBuiltinValueType::writeOrdered(const QeTypedValue& value, QeBinaryWriter& writer) const
{
    const void* p = value.data();
    switch (kind) {
    case K_INT8:
    case K_UINT8: return writer.writeU8(*static_cast<const uint8_t*>(p));
    case K_BOOL: return writer.writeU8(*static_cast<const uint8_t*>(p) != 0 ? 1 : 0);
    case K_INT16:
    case K_UINT16: {
        uint16_t v;
        memcpy(&v, p, 2);
        return writer.writeU16(v);
    }
    case K_INT32:
    case K_UINT32:
    case K_FLOAT:
    case K_RGBA: {
        uint32_t v;
        memcpy(&v, p, 4);
        return writer.writeU32(v);
    }
    case K_INT64:
    case K_UINT64:
    case K_DOUBLE:
    case K_ASSETGUID: {
        uint64_t v;
        memcpy(&v, p, 8);
        return writer.writeU64(v);
    }
    case K_WORLDOBJECTID: {
        uint64_t w[2];
        memcpy(w, p, 16);
        // Both halves are written even if the first fails, and the later error wins. The matrix
        // rows below follow the same pattern.
        QEerrno first = writer.writeU64(w[0]);
        QEerrno second = writer.writeU64(w[1]);
        return second != 0 ? second : first;
    }
    case K_VECTOR3:
    case K_VECTOR4:
    case K_QUAT: {
        float f[4];
        memcpy(f, p, 16);
        return kind == K_VECTOR3 ? writer.writeVector3(f) : writer.writeVector4(f);
    }
    case K_MATRIX4: {
        float f[16];
        memcpy(f, p, 64);
        QEerrno last = QE_OK;
        for (int row = 0; row < 4; ++row) {
            QEerrno err = writer.writeVector4(f + 4 * row);
            if (err != 0)
                last = err;
        }
        return last;
    }
    case K_SHORTNAME: {
        // A name is a byte sequence, not a number, so it goes to the underlying stream directly
        // and readOrdered fetches it the same way.
        QeStream* stream = writer.getStream();
        return stream->write(p, 16);
    }
    case K_SSTRING:
    case K_DSTRING: return writer.writeString(textChars(textOf(p)));
    case K_COUNT: break;
    }
    return QE_OK;
}

QEerrno QeBuiltinValueType::readOrderedText(void* p, QeBinaryReader& reader) const
{
    if (kind == K_SSTRING) {
        QeStringBase& s = textOf(p);
        // Without a buffer the reader still gets a valid pointer, paired with capacity 0 so that
        // it has no room to write characters.
        char empty[1];
        return reader.readString(s.getBuffer() != nullptr ? s.getBuffer() : empty,
                                 s.getBuffer() != nullptr ? s.getCapacity() : 0);
    }
    uint32_t length = 0;
    QEerrno err = reader.readU32(&length);
    if (err != 0)
        return err;
    uint32_t got = 0;
    err = readDStringChars(*static_cast<QeString*>(p), *reader.getStream(), length, &got);
    if (err != 0)
        return err;
    return got < length ? qeSetErrno(QE_EOVERFLOW) : QE_OK;
}

// Unlike readRaw, this stores the local even when the read failed, so a numeric value may be 0
// after an error. Callers must check the result before using the value.
QEerrno QeBuiltinValueType::readOrdered(QeTypedValue& value, QeBinaryReader& reader) const
{
    void* p = value.mutableData();
    if (p == nullptr)
        return qeSetErrno(QE_EROFS);
    QEerrno err = QE_OK;
    switch (kind) {
    case K_INT8:
    case K_UINT8: {
        uint8_t v = 0;
        err = reader.readU8(&v);
        *static_cast<uint8_t*>(p) = v;
        break;
    }
    case K_BOOL: {
        uint8_t v = 0;
        err = reader.readU8(&v);
        *static_cast<uint8_t*>(p) = v == 1 ? 1 : 0;
        break;
    }
    case K_INT16:
    case K_UINT16: {
        uint16_t v = 0;
        err = reader.readU16(&v);
        memcpy(p, &v, 2);
        break;
    }
    case K_INT32:
    case K_UINT32:
    case K_FLOAT:
    case K_RGBA: {
        uint32_t v = 0;
        err = reader.readU32(&v);
        memcpy(p, &v, 4);
        break;
    }
    case K_INT64:
    case K_UINT64:
    case K_DOUBLE:
    case K_ASSETGUID: {
        uint64_t v = 0;
        err = reader.readU64(&v);
        memcpy(p, &v, 8);
        break;
    }
    case K_WORLDOBJECTID: {
        uint64_t w[2] = {0, 0};
        QEerrno first = reader.readU64(&w[0]);
        QEerrno second = reader.readU64(&w[1]);
        memcpy(p, w, 16);
        err = second != 0 ? second : first;
        break;
    }
    case K_VECTOR3:
    case K_VECTOR4:
    case K_QUAT: {
        float f[4];
        // Preloading the current floats means any component the reader leaves alone keeps its old
        // content, such as the fourth float behind a vector3.
        memcpy(f, p, 16);
        err = kind == K_VECTOR3 ? reader.readVector3(f) : reader.readVector4(f);
        memcpy(p, f, 16);
        break;
    }
    case K_MATRIX4: {
        float f[16];
        memcpy(f, p, 64);
        err = reader.readMatrix4(f);
        memcpy(p, f, 64);
        break;
    }
    case K_SHORTNAME: {
        uint8_t name[16] = {};
        err = reader.getStream()->readExact(name, 16);
        memcpy(p, name, 16);
        break;
    }
    case K_SSTRING:
    case K_DSTRING: err = readOrderedText(p, reader); break;
    case K_COUNT: break;
    }
    if (err != 0)
        qeSetErrno(err);
    return err;
}

// ---- registry ------------------------------------------------------------------------------

const QeValueType* g_head = nullptr;

// All descriptors, constructed (and so registered) in table order on first use.
struct Registry {
    // The entries must follow the order of Kind, because builtin() uses the kind as an index.
    // Registration pushes to the front of the list, so walking it meets these types in reverse,
    // dstring before int8.
    QeBuiltinValueType types[K_COUNT] = {
        QeBuiltinValueType(K_INT8), QeBuiltinValueType(K_UINT8), QeBuiltinValueType(K_INT16),
        QeBuiltinValueType(K_UINT16), QeBuiltinValueType(K_INT32), QeBuiltinValueType(K_UINT32),
        QeBuiltinValueType(K_INT64), QeBuiltinValueType(K_UINT64), QeBuiltinValueType(K_BOOL),
        QeBuiltinValueType(K_FLOAT), QeBuiltinValueType(K_DOUBLE), QeBuiltinValueType(K_RGBA),
        QeBuiltinValueType(K_VECTOR3), QeBuiltinValueType(K_VECTOR4), QeBuiltinValueType(K_MATRIX4),
        QeBuiltinValueType(K_QUAT), QeBuiltinValueType(K_SHORTNAME), QeBuiltinValueType(K_ASSETGUID),
        QeBuiltinValueType(K_WORLDOBJECTID), QeBuiltinValueType(K_SSTRING), QeBuiltinValueType(K_DSTRING),
    };
};

// A function-local static is built on the first call, which makes the order of static initialisers
// across source files irrelevant. Descriptor constructors must not call back into this function,
// since re-entering the initialisation of a static is undefined.
Registry& registry()
{
    static Registry r;
    return r;
}

const QeValueType* builtin(Kind k)
{
    return &registry().types[k];
}

// Registers every type at program start.
struct RegisterAtStart {
    RegisterAtStart() { registry(); }
} g_registerAtStart;

} // namespace

// A new type is not yet in the list; it can be found only after its own constructor calls
// registerType.
QeValueType::QeValueType() : name{}, next(nullptr)
{
}

QeValueType::~QeValueType() = default;

// Call this once per object: registering the current head again would make it its own successor,
// and lookups would never end. Neither duplicates nor concurrent calls are guarded against, and
// with two equal codes the type registered last is found first.
void QeValueType::registerType(const char* typeName)
{
    // The whole field is cleared because lookup by name compares all its bytes, padding included.
    memset(name, 0, sizeof(name));
    qeStringCopy(name, typeName, sizeof(name));
    next = g_head;
    g_head = this;
}

// Array elements lie directly one after another unless a derived type adds spacing. elementRef
// relies on this value for its offsets.
uint32_t QeValueType::stride() const
{
    return size();
}

// Goes by the type code and not by the class, so it works through the virtual typeCode() for any
// descriptor.
bool QeValueType::isText() const
{
    uint32_t code = typeCode();
    return code == qeFourCC("sstr") || code == qeFourCC("dstr");
}

QEerrno QeValueType::elementRef(QeTypedValue& visitor, const void* base, uint32_t index) const
{
    // The index is widened before multiplying, so large arrays do not wrap at 32 bits. Index 3 of
    // a vector3 array is at byte 48. There are no bounds to check against here, so the caller
    // keeps the index in range and the array alive.
    QeValuePointer element(this, static_cast<const uint8_t*>(base) + uint64_t(index) * stride());
    return visitor.assign(element);
}

// The four binary transfers are optional: a type that does not override one refuses it with
// EOPNOTSUPP and leaves value and stream alone.
QEerrno QeValueType::writeRaw(const QeTypedValue&, QeStream&) const
{
    return qeSetErrno(QE_EOPNOTSUPP);
}

QEerrno QeValueType::readRaw(QeTypedValue&, QeStream&) const
{
    return qeSetErrno(QE_EOPNOTSUPP);
}

QEerrno QeValueType::writeOrdered(const QeTypedValue&, QeBinaryWriter&) const
{
    return qeSetErrno(QE_EOPNOTSUPP);
}

QEerrno QeValueType::readOrdered(QeTypedValue&, QeBinaryReader&) const
{
    return qeSetErrno(QE_EOPNOTSUPP);
}

const QeValueType* qeFirstValueType()
{
    // Makes sure the built-in types are linked in before the head is read, which matters when
    // another static initialiser asks first.
    registry();
    return g_head;
}

// A linear walk over the registered types; an unknown code gives null, which callers must handle.
const QeValueType* qeFindValueType(uint32_t code)
{
    for (const QeValueType* t = qeFirstValueType(); t != nullptr; t = t->getNext()) {
        if (t->typeCode() == code)
            return t;
    }
    return nullptr;
}

const QeValueType* qeFindValueTypeByName(const char* name)
{
    // A name of 16 or more characters is refused instead of cut, because cutting could make it
    // match a shorter registered name.
    if (name == nullptr || qeStringLengthBounded(name, 16) > 15)
        return nullptr;
    char field[16] = {};
    qeStringCopy(field, name, sizeof(field));
    for (const QeValueType* t = qeFirstValueType(); t != nullptr; t = t->getNext()) {
        // The match is exact and case-sensitive: "bool" is found, "Bool" is not.
        if (memcmp(t->getName(), field, sizeof(field)) == 0)
            return t;
    }
    return nullptr;
}

// These accessors return the same address on each call, so types can be compared by pointer, as
// qeIsCompleteValueText does.
const QeValueType* qeValueTypeInt8() { return builtin(K_INT8); }
const QeValueType* qeValueTypeUInt8() { return builtin(K_UINT8); }
const QeValueType* qeValueTypeInt16() { return builtin(K_INT16); }
const QeValueType* qeValueTypeUInt16() { return builtin(K_UINT16); }
const QeValueType* qeValueTypeInt32() { return builtin(K_INT32); }
const QeValueType* qeValueTypeUInt32() { return builtin(K_UINT32); }
const QeValueType* qeValueTypeInt64() { return builtin(K_INT64); }
const QeValueType* qeValueTypeUInt64() { return builtin(K_UINT64); }
const QeValueType* qeValueTypeBool() { return builtin(K_BOOL); }
const QeValueType* qeValueTypeFloat() { return builtin(K_FLOAT); }
const QeValueType* qeValueTypeDouble() { return builtin(K_DOUBLE); }
const QeValueType* qeValueTypeRgba() { return builtin(K_RGBA); }
const QeValueType* qeValueTypeVector3() { return builtin(K_VECTOR3); }
const QeValueType* qeValueTypeVector4() { return builtin(K_VECTOR4); }
const QeValueType* qeValueTypeMatrix4() { return builtin(K_MATRIX4); }
const QeValueType* qeValueTypeQuat() { return builtin(K_QUAT); }
const QeValueType* qeValueTypeShortName() { return builtin(K_SHORTNAME); }
const QeValueType* qeValueTypeAssetGuid() { return builtin(K_ASSETGUID); }
const QeValueType* qeValueTypeWorldObjectId() { return builtin(K_WORLDOBJECTID); }
const QeValueType* qeValueTypeSString() { return builtin(K_SSTRING); }
const QeValueType* qeValueTypeDString() { return builtin(K_DSTRING); }

namespace {

// One number filling [begin, end) exactly, spaces around it allowed.
bool isWholeNumber(const char* begin, const char* end, bool integer)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    // An empty part, as between two commas, is not a number. The length limit leaves room for the
    // terminator in the 64-byte copy.
    if (begin == end || end - begin > 63)
        return false;
    char number[64];
    memcpy(number, begin, size_t(end - begin));
    number[end - begin] = '\0';
    char* stop = nullptr;
    // The C parsers set errno on a range error but do not clear it on success, so an old ERANGE
    // would otherwise refuse a good number.
    errno = 0;
    // Integers are checked as 64-bit numbers with base 0, so 31, 0x1F and 037 all pass. Whether
    // the number fits a narrower type is left to fromText: "300" passes here for a uint8 and
    // overflows there.
    if (integer)
        (void)strtoull(number, &stop, 0);
    else
        (void)strtod(number, &stop);
    // Parsing has to stop exactly at the end: "12x" stops after two characters and is refused.
    // ERANGE catches numbers such as 1e999.
    return stop == number + (end - begin) && errno != ERANGE;
}

// count comma-separated numbers (minCount..count of them).
bool isNumberList(const char* text, uint32_t minCount, uint32_t count, bool integer)
{
    uint32_t n = 0;
    for (const char* part = text;; ++n) {
        const char* comma = strchr(part, ',');
        const char* end = comma != nullptr ? comma : part + strlen(part);
        // Checking the count before parsing refuses surplus parts. With count 3, "1,2,3,4" fails
        // when n reaches 3, and "1,2" ends with n + 1 = 2, below a minimum of 3.
        if (n >= count || !isWholeNumber(part, end, integer))
            return false;
        if (comma == nullptr)
            return n + 1 >= minCount;
        part = comma + 1;
    }
}

} // namespace

// A strict check to run before fromText, which for many kinds accepts incomplete or malformed text
// without an error. It looks only at the form of the text and stores nothing.
bool qeIsCompleteValueText(const QeValueType* type, const char* text)
{
    if (type == nullptr || text == nullptr)
        return false;
    if (type == qeValueTypeFloat() || type == qeValueTypeDouble())
        return isNumberList(text, 1, 1, false);
    if (type == qeValueTypeVector3())
        return isNumberList(text, 3, 3, false);
    if (type == qeValueTypeVector4() || type == qeValueTypeQuat())
        return isNumberList(text, 4, 4, false);
    if (type == qeValueTypeMatrix4())
        return isNumberList(text, 16, 16, false);
    if (type == qeValueTypeRgba())
        return isNumberList(text, 3, 4, true);
    if (type == qeValueTypeInt8() || type == qeValueTypeUInt8() || type == qeValueTypeInt16() ||
        type == qeValueTypeUInt16() || type == qeValueTypeInt32() || type == qeValueTypeInt64() ||
        type == qeValueTypeUInt64() || type == qeValueTypeAssetGuid())
        return isNumberList(text, 1, 1, true);
    // The rest (bool, sizes, names, ids, texts) refuse bad text in fromText itself.
    return true;
}

} // namespace qevo
