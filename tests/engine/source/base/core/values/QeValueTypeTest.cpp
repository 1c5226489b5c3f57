/*
 * Checks the registered value types one by one: their names, codes and sizes, their text form, and
 * their raw and ordered binary forms. Most tests make a Box from a QeTestPool, fill it with
 * fromText or set, and compare what toText or a stream gives back. Text kinds with outside storage
 * are reached through a QeValuePointer aimed at a QeStringHeader. Failures are checked twice in
 * places, once by the returned code and once by the code a QeErrnoScope caught, so a scope has to
 * be open before the failing call.
 */
#include "base/core/values/QeValueType.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeBinaryWriter.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;
using Box = qetest::QeTestBox;

namespace {

// One row for each type of fixed size. The ordered size differs from the memory size for vector3
// alone: it takes 16 bytes in memory, but its ordered form leaves out w and takes 12. The two text
// kinds are missing because their written length depends on the text.
struct TypeRow {
    const char* name;
    const char* code;
    uint32_t size;
    uint32_t alignment;
    uint32_t ordered; // bytes of the ordered form
};

const TypeRow kTypes[] = {
    {"int8", "si08", 1, 1, 1},       {"uint8", "ui08", 1, 1, 1},       {"int16", "si16", 2, 2, 2},
    {"uint16", "ui16", 2, 2, 2},     {"int32", "si32", 4, 4, 4},       {"uint32", "ui32", 4, 4, 4},
    {"int64", "si64", 8, 8, 8},      {"uint64", "ui64", 8, 8, 8},      {"bool", "bool", 1, 1, 1},
    {"float", "fp32", 4, 4, 4},      {"double", "fp64", 8, 8, 8},      {"rgba", "rgba", 4, 4, 4},
    {"vector3", "vec3", 16, 16, 12}, {"vector4", "vec4", 16, 16, 16},  {"matrix4", "mat4", 64, 16, 64},
    {"quat", "quat", 16, 16, 16},    {"shortname", "shnm", 16, 8, 16}, {"assetguid", "auid", 8, 8, 8},
    {"worldobjectid", "woid", 16, 8, 16},
};

// Copies the four characters in memory order, so on a little-endian machine the first one lands in
// the lowest byte: "si08" becomes 0x38306973, the number looked up further down.
uint32_t code(const char* text)
{
    uint32_t c;
    memcpy(&c, text, 4);
    return c;
}

std::string print(const QeTypedValue& v)
{
    char text[512];
    // This has to be an EXPECT, since a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(v.toText(text, sizeof(text)), QE_OK);
    return text;
}

} // namespace

TEST(QeValueType, TableOfTypes)
{
    for (const TypeRow& row : kTypes) {
        const QeValueType* t = qeFindValueTypeByName(row.name);
        ASSERT_NE(t, nullptr) << row.name;
        EXPECT_EQ(t->typeCode(), code(row.code)) << row.name;
        EXPECT_EQ(qeFindValueType(code(row.code)), t) << row.name;
        EXPECT_EQ(t->size(), row.size) << row.name;
        EXPECT_EQ(t->stride(), row.size) << row.name;
        EXPECT_EQ(t->alignment(), row.alignment) << row.name;
        EXPECT_STREQ(t->getName(), row.name);
    }
    EXPECT_EQ(qeFindValueType(0x38306973), qeValueTypeInt8()); // "si08"
    EXPECT_EQ(qeFindValueType(0x6C6F6F62), qeValueTypeBool());
    EXPECT_EQ(qeFindValueType(0x72747364), qeValueTypeDString());
    EXPECT_EQ(qeFindValueType(qeFourCC("vec3")), qeValueTypeVector3());
    EXPECT_EQ(qeFindValueType(qeFourCC("nope")), nullptr);
    // Names must match in full and in case: neither a different capital, nor a shortened name, nor
    // a known name with more characters behind it is found.
    EXPECT_EQ(qeFindValueTypeByName("Int8"), nullptr);
    EXPECT_EQ(qeFindValueTypeByName("int"), nullptr);
    EXPECT_EQ(qeFindValueTypeByName("worldobjectidXYZW"), nullptr);
    EXPECT_GE(qeValueTypeSString()->alignment(), 4u);
    EXPECT_TRUE(qeValueTypeSString()->isText());
    EXPECT_TRUE(qeValueTypeDString()->isText());
}

TEST(QeValueType, RegistryRunsFromDStringBackToInt8)
{
    std::vector<std::string> names;
    for (const QeValueType* t = qeFirstValueType(); t != nullptr; t = t->getNext())
        names.push_back(t->getName());
    // The 19 rows of kTypes plus sstring and dstring. A newly registered type changes this number,
    // and the checks below also fix which types stand at the two ends.
    ASSERT_EQ(names.size(), 21u);
    EXPECT_EQ(names.front(), "dstring");
    EXPECT_EQ(names[1], "sstring");
    EXPECT_EQ(names.back(), "int8");
}

// printed is compared after a failure too, because an overflowing parse may still have stored
// something.
struct TextCase {
    const char* type;
    const char* text;
    QEerrno expect;
    const char* printed; // null: value unchanged from "7"-like preset, checked separately
};

TEST(QeValueType, TextForms)
{
    // The narrow integers report an overflow yet keep the low bits: 300 - 256 gives 44 and 70000 -
    // 65536 gives 4464. int32 instead stops at 2147483647 and returns QE_OK. With uint32 suffixes,
    // 1.5K is 1.5 * 1024 = 1536, while 4G is 2^32, which wraps to 0 without an error. A leading 0
    // means octal, so "010" is 8. Channels missing from an rgba text become 0, except the last,
    // which becomes 255.
    static const TextCase cases[] = {
        {"int8", "0x7f", QE_OK, "127"},
        {"int8", "128", QE_EOVERFLOW, "-128"},
        {"int8", "-129", QE_EOVERFLOW, "127"},
        {"int8", "-0x80", QE_OK, "-128"},
        {"int8", "010", QE_OK, "8"},
        {"uint8", "200", QE_OK, "200"},
        {"uint8", "300", QE_EOVERFLOW, "44"},
        {"uint8", "-1", QE_EOVERFLOW, "255"},
        {"int16", "32768", QE_EOVERFLOW, "-32768"},
        {"int16", "-32768", QE_OK, "-32768"},
        {"uint16", "65535", QE_OK, "65535"},
        {"uint16", "70000", QE_EOVERFLOW, "4464"},
        {"int32", "-5", QE_OK, "-5"},
        {"int32", "0x10", QE_OK, "16"},
        {"int32", "2147483648", QE_OK, "2147483647"},
        {"uint32", "16K", QE_OK, "16384"},
        {"uint32", "3M", QE_OK, "3145728"},
        {"uint32", "1.5K", QE_OK, "1536"},
        {"uint32", "4G", QE_OK, "0"},
        {"uint32", "0x20", QE_OK, "32"},
        {"int64", "-9223372036854775808", QE_OK, "-9223372036854775808"},
        {"uint64", "18446744073709551615", QE_OK, "18446744073709551615"},
        {"bool", "true", QE_OK, "1"},
        {"bool", "0", QE_OK, "0"},
        {"bool", "1", QE_OK, "1"},
        {"bool", "false", QE_OK, "0"},
        {"float", "1.5", QE_OK, "1.5"},
        {"float", "-0.25", QE_OK, "-0.25"},
        {"double", "0.1", QE_OK, "0.1"},
        {"rgba", "1,2,3,4", QE_OK, "1,2,3,4"},
        {"rgba", "1,2", QE_OK, "1,2,0,255"},
        {"rgba", "256,0,0,0", QE_OK, "0,0,0,0"},
        {"vector3", "1,2,3", QE_OK, "1,2,3"},
        {"vector3", "1.5", QE_OK, "1.5,0,0"},
        {"vector4", "1,2,3,4", QE_OK, "1,2,3,4"},
        {"quat", "0,0,0,1", QE_OK, "0,0,0,1"},
        {"matrix4", "1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1", QE_OK, "1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1"},
        {"shortname", "wheel", QE_OK, "wheel"},
        {"shortname", "abcdefghijklmnopqrst", QE_OK, "abcdefghijklmno"},
        {"assetguid", "0x10", QE_OK, "0x0000000000000010"},
        {"assetguid", "255", QE_OK, "0x00000000000000ff"},
        {"worldobjectid", "0123456789abcdef00000000000000ff", QE_OK, "0123456789abcdef00000000000000ff"},
        {"worldobjectid", "", QE_OK, "00000000000000000000000000000000"},
        {"worldobjectid", "0123456789abcdef00000000000000f", QE_EINVAL, "00000000000000000000000000000000"},
        {"worldobjectid", "0123456789abcdef00000000000000fff", QE_EINVAL, "00000000000000000000000000000000"},
        {"dstring", "hello world", QE_OK, "hello world"},
        {"dstring", "", QE_OK, ""},
    };
    QeTestPool pool;
    for (const TextCase& c : cases) {
        const QeValueType* t = qeFindValueTypeByName(c.type);
        ASSERT_NE(t, nullptr) << c.type;
        Box v(t, pool);
        ASSERT_NE(v.box, nullptr);
        // Opened anew for each case, after the box is made, so the code it holds belongs to this
        // parse.
        QeErrnoScope scope;
        EXPECT_EQ(v->fromText(c.text), c.expect) << c.type << " " << c.text;
        if (c.expect != QE_OK) {
            EXPECT_EQ(scope.code, c.expect) << "recorded as the thread's error";
        }
        EXPECT_EQ(print(*v), c.printed) << c.type << " " << c.text;
    }
}

// The preset is parsed first and must succeed; the failing text then has to leave that value in
// place.
struct UnchangedCase {
    const char* type;
    const char* preset;
    const char* text;
    QEerrno expect;
};

TEST(QeValueType, FailedParsesLeaveTheValue)
{
    // Text without a usable number gives QE_EINVAL. "1X" does start with a number, but its suffix
    // is unknown, and that has a code of its own.
    static const UnchangedCase cases[] = {
        {"int32", "7", "abc", QE_EINVAL},     {"int32", "7", "", QE_EINVAL},
        {"int64", "7", "x1", QE_EINVAL},      {"uint64", "7", "-", QE_EINVAL},
        {"assetguid", "7", "zz", QE_EINVAL},  {"bool", "1", "yes", QE_EINVAL},
        {"bool", "1", "10", QE_EINVAL},       {"bool", "0", "t", QE_EINVAL},
        {"uint32", "7", "1X", QE_ENOATTR},
    };
    QeTestPool pool;
    for (const UnchangedCase& c : cases) {
        Box v(qeFindValueTypeByName(c.type), pool);
        ASSERT_EQ(v->fromText(c.preset), QE_OK);
        std::string before = print(*v);
        EXPECT_EQ(v->fromText(c.text), c.expect) << c.type << " " << c.text;
        EXPECT_EQ(print(*v), before) << c.type << " " << c.text;
    }
    // uint32 differs from the types above on empty text: it reports the error and overwrites the
    // old 9 all the same.
    Box u(qeValueTypeUInt32(), pool);
    u->fromText("9");
    EXPECT_EQ(u->fromText(""), QE_EINVAL);
    EXPECT_EQ(print(*u), "0"); // the parser's result is stored
    EXPECT_EQ(u->fromText(nullptr), QE_EINVAL);
}

TEST(QeValueBox, CreatedFilledOrNotKept)
{
    struct Case {
        const char* type; // null: no type
        const char* text;
        int failAfter;    // allocations the pool grants (-1: all)
        QEerrno expect;
    };
    static const Case cases[] = {
        {"int32", "12", -1, QE_OK}, {"dstring", "kart", -1, QE_OK}, {"int32", "abc", -1, QE_EINVAL},
        {nullptr, "1", -1, QE_EINVAL}, {"int32", "12", 0, QE_ENOMEM},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        pool.failAfter(c.failAfter);
        const QeValueType* type = c.type != nullptr ? qeFindValueTypeByName(c.type) : nullptr;
        // Starts as a non-null junk address, so the null check below proves that createFromText
        // itself clears the result on failure, even without a type or without memory.
        QeValueBox* box = reinterpret_cast<QeValueBox*>(1);
        EXPECT_EQ(QeValueBox::createFromText(type, pool, c.text, &box), c.expect) << c.text;
        if (c.expect != QE_OK) {
            EXPECT_EQ(box, nullptr) << c.text;
            EXPECT_EQ(pool.getLiveCount(), 0) << c.text;
            continue;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(print(*box), c.text);
        // Sets the allowance again for the copy. Cases that get this far have -1 here, so the copy
        // is not limited.
        pool.failAfter(c.failAfter);
        QeValueBox* copy = nullptr;
        ASSERT_EQ(QeValueBox::createCopy(*box, pool, &copy), QE_OK) << c.text;
        EXPECT_EQ(print(*copy), c.text);
        // The copy is a box of its own: both need their destroy before the live count returns to
        // zero.
        QeValueBox::destroy(copy);
        QeValueBox::destroy(box);
        EXPECT_EQ(pool.getLiveCount(), 0) << c.text;
    }
}

TEST(QeValueType, Uint8PrintsAndParsesBack)
{
    QeTestPool pool;
    Box v(qeValueTypeUInt8(), pool);
    Box w(qeValueTypeUInt8(), pool);
    // The counter is wider than the value under test; a uint8_t would wrap from 255 to 0 and the
    // loop would not end.
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t b = uint8_t(i);
        ASSERT_EQ(v->set(&b), QE_OK);
        char text[8];
        ASSERT_EQ(v->toText(text, sizeof(text)), QE_OK);
        ASSERT_EQ(w->fromText(text), QE_OK);
        EXPECT_EQ(*static_cast<const uint8_t*>(w->data()), b);
    }
}

TEST(QeValueType, PrintingIntoSmallBuffers)
{
    QeTestPool pool;
    Box id(qeValueTypeWorldObjectId(), pool);
    id->fromText("0123456789abcdef0123456789abcdef");
    char buffer[40];
    memset(buffer, 'x', sizeof(buffer));
    // The text has 32 digits and needs a 33rd byte for the terminator. With 32 bytes the call
    // writes nothing and still returns QE_OK, so a caller cannot tell from the result that the
    // buffer was not filled.
    EXPECT_EQ(id->toText(buffer, 32), QE_OK);
    EXPECT_EQ(buffer[0], 'x'); // too small: left untouched
    EXPECT_EQ(id->toText(buffer, 33), QE_OK);
    EXPECT_STREQ(buffer, "0123456789abcdef0123456789abcdef");

    Box m(qeValueTypeMatrix4(), pool);
    m->fromText("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    // The sixteen numbers with their commas make 38 characters, well over the 20 bytes offered.
    EXPECT_EQ(m->toText(buffer, 20), QE_EOVERFLOW);
    Box n(qeValueTypeShortName(), pool);
    n->fromText("longername");
    // Four bytes hold three characters and the terminator. Unlike the object id, a short name that
    // does not fit leaves a usable, terminated prefix together with the error.
    EXPECT_EQ(n->toText(buffer, 4), QE_EOVERFLOW);
    EXPECT_STREQ(buffer, "lon");
    Box s(qeValueTypeDString(), pool);
    s->fromText("abcdef");
    EXPECT_EQ(s->toText(buffer, 4), QE_EOVERFLOW);
    Box i(qeValueTypeInt32(), pool);
    i->fromText("123456");
    EXPECT_EQ(i->toText(buffer, 4), QE_OK); // numbers are cut silently
    EXPECT_STREQ(buffer, "123");
    // A size of zero leaves no room even for a terminator, and is still not an error for numbers.
    EXPECT_EQ(i->toText(buffer, 0), QE_OK);
}

TEST(QeValueType, InitialContentOfBoxes)
{
    QeTestPool pool;
    Box rgba(qeValueTypeRgba(), pool);
    uint32_t word;
    // Copied out as one word to test all four channels at once: a new colour has each of them at
    // 255.
    memcpy(&word, rgba->data(), 4);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    Box name(qeValueTypeShortName(), pool);
    static const uint8_t zeros[16] = {};
    EXPECT_EQ(memcmp(name->data(), zeros, 16), 0);
    Box id(qeValueTypeWorldObjectId(), pool);
    EXPECT_EQ(memcmp(id->data(), zeros, 16), 0);
    Box s(qeValueTypeSString(), pool);
    // The data of an sstring value is a string header, not the characters. Its capacity of 0 means
    // that a new box has nowhere to put text until the header is given storage.
    const QeStringBase* header = static_cast<const QeStringBase*>(s->data());
    EXPECT_EQ(header->getCapacity(), 0u);
    Box d(qeValueTypeDString(), pool);
    EXPECT_EQ(print(*d), "");
    // Walks the registry instead of kTypes, so the two text kinds are covered as well. The
    // strictest alignment listed in kTypes is 16, which the box has to provide for its data
    // whatever address the pool returned.
    for (const QeValueType* t = qeFirstValueType(); t != nullptr; t = t->getNext()) {
        Box b(t, pool);
        ASSERT_NE(b.box, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % t->alignment(), 0u) << t->getName();
        EXPECT_EQ(b->type(), t);
    }
}

TEST(QeValueType, ExhaustedPoolGivesNoBox)
{
    QeTestPool pool;
    pool.failAfter(0);
    EXPECT_EQ(qeValueTypeInt32()->createValue(pool), nullptr);
    pool.failAfter(1); // the box, not the text's storage
    // Making an empty dstring takes the single allocation granted above, so the box exists and the
    // parse is the step that runs out of memory.
    Box d(qeValueTypeDString(), pool);
    ASSERT_NE(d.box, nullptr);
    QeErrnoScope scope;
    EXPECT_EQ(d->fromText("needs storage"), QE_ENOMEM);
    EXPECT_EQ(scope.code, QE_ENOMEM);
}

TEST(QeValueType, AssignChecksTheType)
{
    QeTestPool pool;
    Box a(qeValueTypeInt32(), pool);
    Box b(qeValueTypeInt32(), pool);
    Box c(qeValueTypeUInt8(), pool);
    a->fromText("42");
    EXPECT_EQ(b->assign(*a), QE_OK);
    EXPECT_EQ(print(*b), "42");
    QeErrnoScope scope;
    // The types have to match; the value is not looked at. 42 would fit in a uint8 but is refused
    // all the same.
    EXPECT_EQ(c->assign(*a), QE_EFAULT);
    EXPECT_EQ(scope.code, QE_EFAULT);

    // the two text kinds take each other
    Box d(qeValueTypeDString(), pool);
    Box e(qeValueTypeDString(), pool);
    d->fromText("text moves");
    char storage[8] = "short";
    QeStringHeader header(storage, sizeof(storage));
    // The cast to a non-const pointer makes this value writable. It owns nothing: header and
    // storage are locals and must outlive it.
    QeValuePointer s(qeValueTypeSString(), static_cast<void*>(&header));
    EXPECT_EQ(e->assign(s), QE_OK);
    EXPECT_EQ(print(*e), "short");
    EXPECT_EQ(e->assign(*d), QE_OK);
    EXPECT_EQ(print(*e), "text moves");
    // sstring set shares the characters
    char other[4] = "abc";
    QeStringHeader otherHeader(other, 4);
    EXPECT_EQ(s.set(&otherHeader), QE_OK);
    // After set the header points at the other array, so nothing was copied into storage. Whoever
    // sets an sstring this way must keep the source characters alive as long as the header is
    // used.
    EXPECT_EQ(header.c_str(), other);
}

TEST(QeValueType, ReadOnlyPointersRefuseWrites)
{
    const int32_t stored = 5;
    // The const cast selects the read-only form of the pointer, whose writes then fail with
    // QE_EROFS.
    QeValuePointer p(qeValueTypeInt32(), static_cast<const void*>(&stored));
    int32_t seven = 7;
    EXPECT_EQ(p.set(&seven), QE_EROFS);
    EXPECT_EQ(p.fromText("9"), QE_EROFS);
    EXPECT_EQ(stored, 5);
    // Code that writes through mutableData directly has to check for null first, as it gets no
    // error code here.
    EXPECT_EQ(p.mutableData(), nullptr);
}

TEST(QeValueType, ElementRefCopiesAnArrayElement)
{
    QeTestPool pool;
    // Each vector3 element takes four floats because the stride is 16 bytes, so index 2 starts at
    // byte 32, the row with 7, 8, 9.
    const float array[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    Box v(qeValueTypeVector3(), pool);
    EXPECT_EQ(qeValueTypeVector3()->elementRef(*v, array, 2), QE_OK);
    EXPECT_EQ(print(*v), "7,8,9");
}

TEST(QeValueType, SStringNeedsStorage)
{
    QeTestPool pool;
    Box s(qeValueTypeSString(), pool);
    EXPECT_EQ(s->fromText("x"), QE_EOVERFLOW);
    // Six bytes take five characters and the terminator: "12345" just fits and "123456" does not.
    // The refused text leaves the earlier one in storage.
    char storage[6];
    QeStringHeader header(storage, sizeof(storage));
    QeValuePointer p(qeValueTypeSString(), static_cast<void*>(&header));
    EXPECT_EQ(p.fromText("12345"), QE_OK);
    EXPECT_EQ(p.fromText("123456"), QE_EOVERFLOW);
    EXPECT_STREQ(storage, "12345");
}

// Writes a value in both binary forms, returns the bytes.
static std::vector<uint8_t> written(const QeTypedValue& v, bool ordered, uint32_t byteOrder)
{
    // Has to hold the longest form written by these tests; the largest fixed one is matrix4 with
    // 64 bytes.
    uint8_t buffer[256];
    QeMemoryStream stream(buffer, sizeof(buffer));
    if (ordered) {
        QeBinaryWriter writer(&stream);
        // An order of 1 gives the low byte first. The callers use 0 and 7 for the reverse and
        // expect the same result from both. The raw form below has no such choice and ignores the
        // argument.
        writer.setByteOrder(byteOrder);
        EXPECT_EQ(v.type()->writeOrdered(v, writer), QE_OK);
    } else {
        EXPECT_EQ(v.type()->writeRaw(v, stream), QE_OK);
    }
    // The stream position after writing is the number of bytes produced, so the unused rest of the
    // buffer is cut off.
    return std::vector<uint8_t>(buffer, buffer + stream.tell());
}

TEST(QeValueType, RawAndOrderedSizes)
{
    QeTestPool pool;
    for (const TypeRow& row : kTypes) {
        const QeValueType* t = qeFindValueTypeByName(row.name);
        Box v(t, pool);
        // The boxes keep their initial content, since the size of these types does not depend on
        // the value.
        EXPECT_EQ(written(*v, false, 1).size(), row.size) << row.name;
        EXPECT_EQ(written(*v, true, 1).size(), row.ordered) << row.name;
        EXPECT_EQ(written(*v, true, 0).size(), row.ordered) << row.name;
    }
    Box d(qeValueTypeDString(), pool);
    d->fromText("abc");
    // The length comes first as four bytes and no terminator follows the text. In the reversed
    // order below the length is turned round, but the characters stay as they are.
    EXPECT_EQ(written(*d, false, 1), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(written(*d, true, 0), (std::vector<uint8_t>{0, 0, 0, 3, 'a', 'b', 'c'}));
}

// native holds the bytes for order 1, swapped those for the reverse order.
struct OrderCase {
    const char* type;
    const char* text;
    std::vector<uint8_t> native;
    std::vector<uint8_t> swapped;
};

TEST(QeValueType, ByteOrders)
{
    // What gets reversed depends on the unit written. An rgba goes out as one 32-bit word, so its
    // channels change places. A worldobjectid goes out as two 64-bit halves: the bytes turn round
    // inside each half, but the first half stays first. A shortname is plain characters and looks
    // the same both ways.
    static const OrderCase cases[] = {
        {"int32", "0x11223344", {0x44, 0x33, 0x22, 0x11}, {0x11, 0x22, 0x33, 0x44}},
        {"uint16", "0x1234", {0x34, 0x12}, {0x12, 0x34}},
        {"int8", "-2", {0xFE}, {0xFE}},
        {"rgba", "1,2,3,4", {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"uint64", "0x0102030405060708", {8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"worldobjectid", "000000000000000100000000000000ff",
         {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
        {"float", "1", {0, 0, 0x80, 0x3F}, {0x3F, 0x80, 0, 0}},
        {"shortname", "ab", {'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    QeTestPool pool;
    for (const OrderCase& c : cases) {
        const QeValueType* t = qeFindValueTypeByName(c.type);
        Box v(t, pool);
        ASSERT_EQ(v->fromText(c.text), QE_OK) << c.type;
        EXPECT_EQ(written(*v, true, 1), c.native) << c.type;
        EXPECT_EQ(written(*v, true, 7), c.swapped) << c.type;
        // and back
        for (int swapped = 0; swapped < 2; ++swapped) {
            const std::vector<uint8_t>& bytes = swapped ? c.swapped : c.native;
            QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
            QeBinaryReader reader(&in);
            reader.setByteOrder(swapped ? 0 : 1);
            // A new box for each direction, so a read that stored nothing could not pass on an
            // earlier result.
            Box w(t, pool);
            EXPECT_EQ(t->readOrdered(*w, reader), QE_OK);
            EXPECT_EQ(print(*w), print(*v)) << c.type;
        }
    }
}

TEST(QeValueType, Vector3OrderedLeavesW)
{
    QeTestPool pool;
    Box v(qeValueTypeVector3(), pool);
    // Filled through set because parsing text would make w 0, and the test needs a w it can
    // recognise.
    const float lanes[4] = {1, 2, 3, 9};
    v->set(lanes);
    std::vector<uint8_t> raw = written(*v, false, 1);
    ASSERT_EQ(raw.size(), 16u);
    float w;
    // w follows three floats of 4 bytes each, hence byte 12.
    memcpy(&w, raw.data() + 12, 4);
    EXPECT_EQ(w, 9.0f); // w travels in the raw form
    std::vector<uint8_t> ordered = written(*v, true, 1);
    EXPECT_EQ(ordered.size(), 12u);
    QeMemoryReadStream in(ordered.data(), uint32_t(ordered.size()));
    QeBinaryReader reader(&in);
    Box r(qeValueTypeVector3(), pool);
    // 5 differs both from the 9 in the source and from 0, so it tells a w left alone from one that
    // was copied or cleared.
    const float preset[4] = {0, 0, 0, 5};
    r->set(preset);
    EXPECT_EQ(r->type()->readOrdered(*r, reader), QE_OK);
    const float* got = static_cast<const float*>(r->data());
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[2], 3.0f);
    EXPECT_EQ(got[3], 5.0f);
}

TEST(QeValueType, BoolOrderedReadsOnlyOneAsTrue)
{
    QeTestPool pool;
    // The three reads below take one byte each from the same reader, so the expected texts follow
    // the order of these bytes.
    const uint8_t bytes[3] = {1, 2, 0};
    QeMemoryReadStream in(bytes, 3);
    QeBinaryReader reader(&in);
    Box b(qeValueTypeBool(), pool);
    const char* expect[3] = {"1", "0", "0"};
    for (const char* e : expect) {
        ASSERT_EQ(b->type()->readOrdered(*b, reader), QE_OK);
        EXPECT_EQ(print(*b), e);
    }
    // set keeps the byte 2 as it is. The ordered writer turns it into 1, which matters because the
    // ordered reader takes 2 as false; the value would otherwise change on its way through a file.
    uint8_t two = 2;
    b->set(&two);
    EXPECT_EQ(written(*b, true, 1), std::vector<uint8_t>{1});
    EXPECT_EQ(written(*b, false, 1), std::vector<uint8_t>{2}); // raw keeps the byte
}

TEST(QeValueType, ShortReads)
{
    QeTestPool pool;
    // One byte less than an int32 needs.
    const uint8_t bytes[3] = {1, 2, 3};
    Box v(qeValueTypeInt32(), pool);
    v->fromText("77");
    {
        QeMemoryReadStream in(bytes, 3);
        QeErrnoScope scope;
        EXPECT_EQ(v->type()->readRaw(*v, in), QE_EIO);
        EXPECT_EQ(scope.code, QE_EIO);
        EXPECT_EQ(print(*v), "77"); // unchanged
    }
    {
        QeMemoryReadStream in(bytes, 3);
        QeBinaryReader reader(&in);
        // The same shortage has another code here: raw reads report QE_EIO, ordered reads
        // QE_EOVERFLOW. Callers that test for one particular code must know which form they read.
        EXPECT_EQ(v->type()->readOrdered(*v, reader), QE_EOVERFLOW);
    }
    Box m(qeValueTypeMatrix4(), pool);
    QeMemoryReadStream in(bytes, 3);
    QeBinaryReader reader(&in);
    // Three bytes do not even fill the first of the sixteen floats.
    EXPECT_EQ(m->type()->readOrdered(*m, reader), QE_EOVERFLOW);
}

TEST(QeValueType, TextBinaryForms)
{
    QeTestPool pool;
    // sstring raw: 16-bit length; a text longer than the storage is cut and reports 5
    const uint8_t raw[] = {5, 0, 'h', 'e', 'l', 'l', 'o', 'X'};
    // Room for three characters and the terminator, so "hello" is cut to "hel".
    char storage[4];
    QeStringHeader header(storage, sizeof(storage));
    QeValuePointer s(qeValueTypeSString(), static_cast<void*>(&header));
    {
        QeMemoryReadStream in(raw, sizeof(raw));
        EXPECT_EQ(s.type()->readRaw(s, in), QE_EIO);
        EXPECT_STREQ(storage, "hel");
        // Two bytes of length and three characters were taken. The stream now stands inside the
        // text, so a caller cannot simply go on to the next value after this error.
        EXPECT_EQ(in.tell(), 5u); // the rest stays unread
    }
    char big[16];
    // s refers to the header, not to the characters, so aiming the header elsewhere redirects s
    // without making a new pointer.
    header.aim(big, sizeof(big));
    {
        QeMemoryReadStream in(raw, sizeof(raw));
        EXPECT_EQ(s.type()->readRaw(s, in), QE_OK);
        EXPECT_STREQ(big, "hello");
    }
    // The raw sstring has a length of two bytes, against four for the dstring, so the raw forms of
    // the two kinds cannot be exchanged.
    EXPECT_EQ(written(s, false, 1), (std::vector<uint8_t>{5, 0, 'h', 'e', 'l', 'l', 'o'}));
    // ordered sstring: 34 when the text and its terminator do not fit
    const uint8_t ordered[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    // Five bytes would hold the letters of "hello" but not the terminator; six are needed.
    header.aim(big, 5);
    {
        QeMemoryReadStream in(ordered, sizeof(ordered));
        QeBinaryReader reader(&in);
        EXPECT_EQ(s.type()->readOrdered(s, reader), QE_ERANGE);
    }
    // dstring round trips in both forms and both byte orders
    Box d(qeValueTypeDString(), pool);
    d->fromText("a dynamic text");
    // Form 0 is raw, form 1 ordered with the low byte first, form 2 ordered and reversed.
    for (int form = 0; form < 3; ++form) {
        std::vector<uint8_t> bytes = written(*d, form != 0, form == 2 ? 0 : 1);
        QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
        QeBinaryReader reader(&in);
        // Must agree with the order used for writing. Otherwise the length 14 would be read as
        // 0x0E000000, far more than the stream holds.
        reader.setByteOrder(form == 2 ? 0 : 1);
        Box e(qeValueTypeDString(), pool);
        EXPECT_EQ(form == 0 ? e->type()->readRaw(*e, in) : e->type()->readOrdered(*e, reader), QE_OK);
        EXPECT_EQ(print(*e), "a dynamic text");
    }
}

TEST(QeValueType, TextLengthsBeyondTheStreamAreRejected)
{
    QeTestPool pool;
    // The length field reads 0x7FFFFFFF, yet two characters follow. Both forms must refuse it by
    // comparing the length with what the stream has left.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    Box d(qeValueTypeDString(), pool);
    {
        QeMemoryReadStream in(huge, sizeof(huge));
        EXPECT_EQ(d->type()->readRaw(*d, in), QE_EOVERFLOW);
    }
    {
        QeMemoryReadStream in(huge, sizeof(huge));
        QeBinaryReader reader(&in);
        EXPECT_EQ(d->type()->readOrdered(*d, reader), QE_EOVERFLOW);
    }
    const uint8_t shortText[] = {4, 0, 0, 0, 'a', 'b'};
    QeMemoryReadStream in(shortText, sizeof(shortText));
    // Four characters are announced and two are there. The test asks for some failure and leaves
    // open which code it is.
    EXPECT_NE(d->type()->readRaw(*d, in), QE_OK);
}

// A type that only implements the required operations keeps the binary defaults.
class BareType final : public QeValueType {
public:
    // No box is needed: the test wraps a local word in a QeValuePointer, so returning null is
    // never noticed.
    QeValueBox* createValue(QeIAllocPool&) const override { return nullptr; }
    uint32_t typeCode() const override { return qeFourCC("bare"); }
    uint32_t size() const override { return 4; }
    uint32_t alignment() const override { return 4; }
    void initValue(void*, QeIAllocPool&) const override {}
    void finishValue(void*) const override {}
    QEerrno copy(void*, const QeTypedValue&) const override { return QE_OK; }
    QEerrno toText(const QeTypedValue&, char*, uint32_t) const override { return QE_OK; }
    QEerrno fromText(QeTypedValue&, const char*) const override { return QE_OK; }
};

TEST(QeValueType, BinaryFormsDefaultToNotSupported)
{
    BareType bare;
    uint32_t word = 0;
    // The word matches the size and alignment of 4 that BareType states.
    QeValuePointer v(&bare, static_cast<void*>(&word));
    uint8_t buffer[8];
    QeMemoryStream stream(buffer, sizeof(buffer));
    QeBinaryWriter writer(&stream);
    QeBinaryReader reader(&stream);
    QeErrnoScope scope;
    EXPECT_EQ(bare.writeRaw(v, stream), QE_EOPNOTSUPP);
    // The default does not just return the code, it also records it as the thread's error, as the
    // real types do when they fail.
    EXPECT_EQ(scope.code, QE_EOPNOTSUPP);
    EXPECT_EQ(bare.readRaw(v, stream), QE_EOPNOTSUPP);
    EXPECT_EQ(bare.writeOrdered(v, writer), QE_EOPNOTSUPP);
    EXPECT_EQ(bare.readOrdered(v, reader), QE_EOPNOTSUPP);
}
