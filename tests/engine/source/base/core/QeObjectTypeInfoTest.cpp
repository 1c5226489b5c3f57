/*
 * Checks the runtime type records that classes carry as static members. A record holds a short
 * name, a class name and a pointer to its parent's record; isA and qeSafeCast compare addresses
 * along that parent chain. Constructing a record lists it for lookup by name and destroying it
 * takes it off the list.
 */
#include "base/core/QeObjectTypeInfo.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The pattern for a class with type information: a static record of its own and a virtual
// getTypeInfo() returning it. A derived class must repeat both, or its objects would report the
// parent's type.
class Shape {
public:
    virtual ~Shape() {}
    static const QeObjectTypeInfo typeInfo;
    virtual const QeObjectTypeInfo* getTypeInfo() const { return &typeInfo; }
};
class Circle : public Shape {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};
class UnitCircle : public Circle {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};
class Square : public Shape {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};

// UnitCircle is registered before its parent's initialiser runs: a parent is named by address.
const QeObjectTypeInfo UnitCircle::typeInfo("TestUnitCircle", "TestUnitCircleClass", &Circle::typeInfo);
const QeObjectTypeInfo Shape::typeInfo("TestShape", "TestShapeClass", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo Circle::typeInfo("TestCircle", "TestCircleClass", &Shape::typeInfo);
const QeObjectTypeInfo Square::typeInfo("TestSquare", "TestSquareClass", &Shape::typeInfo);
// Without a parent argument the record is an interface: its parent is null, not the null class,
// and isA matches it only with itself.
const QeObjectTypeInfo s_drawable("ITestDrawable", "TestIDrawable");

} // namespace

TEST(QeObjectTypeInfo, NullClassAndOwnRecord)
{
    const QeObjectTypeInfo& root = QeObjectTypeInfo::nullClass;
    EXPECT_STREQ(root.getShortName(), "NoOtiInfo");
    EXPECT_STREQ(root.getClassName(), "QeOtiNullClass");
    // The root is its own parent, so code walking up the chain must stop at this record and not
    // wait for a null pointer.
    EXPECT_EQ(root.getParent(), &root);
    EXPECT_FALSE(root.isA(&root)); // nothing is "a" null class
    EXPECT_STREQ(QeObjectTypeInfo::typeInfo.getShortName(), "ObjectTypeInfo");
    EXPECT_STREQ(QeObjectTypeInfo::typeInfo.getClassName(), "QeObjectTypeInfo");
    EXPECT_EQ(QeObjectTypeInfo::typeInfo.getParent(), &root);
}

// A record is also "a" itself, and the test goes upwards only: UnitCircle is a Shape, Shape is not
// a Circle. A null target and the null class both give false.
TEST(QeObjectTypeInfo, IsAWalksTheParentChain)
{
    struct Case { const QeObjectTypeInfo* record; const QeObjectTypeInfo* target; bool expect; };
    const Case cases[] = {
        {&UnitCircle::typeInfo, &UnitCircle::typeInfo, true},
        {&UnitCircle::typeInfo, &Circle::typeInfo, true},
        {&UnitCircle::typeInfo, &Shape::typeInfo, true},
        {&UnitCircle::typeInfo, &Square::typeInfo, false},
        {&UnitCircle::typeInfo, &QeObjectTypeInfo::nullClass, false},
        {&Shape::typeInfo, &Circle::typeInfo, false},
        {&Square::typeInfo, &Shape::typeInfo, true},
        {&Square::typeInfo, nullptr, false},
        {&s_drawable, &s_drawable, true},
        {&s_drawable, &Shape::typeInfo, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.record->isA(c.target), c.expect) << c.record->getShortName();
}

TEST(QeObjectTypeInfo, ShortNamesAreCutToFifteenAndZeroFilled)
{
    QeObjectTypeInfo record("ABCDEFGHIJKLMNOPQRSTUVWXYZ123", "LongNamed", &QeObjectTypeInfo::nullClass);
    // Fifteen characters and the terminator fill the short name; the rest is dropped without an
    // error.
    EXPECT_STREQ(record.getShortName(), "ABCDEFGHIJKLMNO");
    QeObjectTypeInfo shortOne("Ab", "Short", &QeObjectTypeInfo::nullClass);
    // Starts at 2, just behind "Ab", and checks that no byte up to the end of the array is left
    // unset.
    for (size_t i = 2; i < sizeof(shortOne.shortName); ++i)
        EXPECT_EQ(shortOne.shortName[i], 0) << i;
    QeObjectTypeInfo iface("IParentTransformListener", "QeIParentTransformListener");
    EXPECT_STREQ(iface.getShortName(), "IParentTransfor");
    EXPECT_EQ(iface.getParent(), nullptr);
    // Calling init() on an existing record replaces both names; the fourteen characters of the new
    // short name fit uncut.
    iface.init("ITransListener", "QeITransformListener");
    EXPECT_STREQ(iface.getShortName(), "ITransListener");
    EXPECT_STREQ(iface.getClassName(), "QeITransformListener");
}

TEST(QeObjectTypeInfo, EveryRegisteredClassIsFoundByName)
{
    std::vector<const QeObjectTypeInfo*> all;
    qeForEachTypeInfo([](const QeObjectTypeInfo* r, void* ctx) { static_cast<std::vector<const QeObjectTypeInfo*>*>(ctx)->push_back(r); }, &all);
    for (const QeObjectTypeInfo* expected : {&QeObjectTypeInfo::nullClass, &QeObjectTypeInfo::typeInfo, &Shape::typeInfo,
                                             &Circle::typeInfo, &UnitCircle::typeInfo, &Square::typeInfo, &s_drawable})
        EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected->getShortName();
    for (const QeObjectTypeInfo* r : all) {
        if (r->getClassName() != nullptr) {
            // Any record found under that name will do; it need not be r itself.
            EXPECT_TRUE(qeFindTypeInfo(r->getClassName()) != nullptr) << r->getClassName();
        }
        // Chains end at the null-class record (interfaces have none).
        int depth = 0;
        // Both ends are tested, since the null class points to itself and interfaces end in null.
        // The limit of 64 turns a loop in the chain into a failed check instead of a hang. For
        // UnitCircle the depth is 3: itself, Circle and Shape.
        for (const QeObjectTypeInfo* p = r; p != nullptr && p != &QeObjectTypeInfo::nullClass && depth < 64; p = p->getParent())
            ++depth;
        EXPECT_LT(depth, 64) << r->getShortName();
    }
    // The lookup accepts the class name as well as the short name.
    EXPECT_EQ(qeFindTypeInfo("TestCircleClass"), &Circle::typeInfo);
    EXPECT_EQ(qeFindTypeInfo("TestCircle"), &Circle::typeInfo);
    EXPECT_EQ(qeFindTypeInfo("QeOtiNullClass"), &QeObjectTypeInfo::nullClass);
    EXPECT_EQ(qeFindTypeInfo("NoSuchClass"), nullptr);
    {
        QeObjectTypeInfo temporary("TestTemporary", "TestTemporaryClass", &Shape::typeInfo);
        EXPECT_EQ(qeFindTypeInfo("TestTemporary"), &temporary);
    }
    EXPECT_EQ(qeFindTypeInfo("TestTemporary"), nullptr); // unlisted when destroyed
}

// The cast follows the object's real type, reported by the virtual getTypeInfo(), not the
// pointer's type. A UnitCircle seen as a Shape therefore casts to Circle, while a Square gives
// null.
TEST(QeObjectTypeInfo, SafeCast)
{
    UnitCircle unit;
    Square square;
    Shape* a = &unit;
    Shape* b = &square;
    EXPECT_EQ(qeSafeCast<Circle>(a), &unit);
    EXPECT_EQ(qeSafeCast<Circle>(b), nullptr);
    EXPECT_EQ(qeSafeCast<Shape>(b), &square);
    Shape* none = nullptr;
    EXPECT_EQ(qeSafeCast<Circle>(none), nullptr); // no call through a null pointer
}
