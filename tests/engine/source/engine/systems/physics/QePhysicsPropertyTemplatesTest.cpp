// Property templates: the values and their kinds, references between templates, the library's
// look-up, and documents that are malformed or carry odd values.
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"

#include "base/core/QeObjectTypeInfo.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "support/QeTestPool.h"
#include "support/QeTestXmlDocument.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

using namespace qevo;
using qetest::QeTestPool;

namespace {

using Document = qetest::QeTestXmlDocument;

// The pool is declared before the library, so it is destroyed after it and is still there when the
// library gives its blocks back.
struct Library {
    QeTestPool pool;
    QePhysicsPropertyLibrary library{pool};
    // The document lives only for this call. The tests look at templates after it is gone, so
    // whatever a template keeps, such as its id, must not point into the document. A text that
    // does not parse marks the test as failed but is still passed on.
    QEerrno read(const std::string& text)
    {
        Document d(text);
        EXPECT_EQ(d.document.getParseResult(), QE_OK) << text;
        return library.readDocument(d.document);
    }
    // The type record is compared by address, an exact match rather than isA, and this is what
    // makes the static_cast valid. A missing id and a template of another class both give null, so
    // a null result does not tell which of the two happened.
    template <class T>
    const T* find(const char* id) const
    {
        const QePhysicsProperty* p = library.findTemplate(id);
        return p != nullptr && p->getTypeInfo() == &T::typeInfo ? static_cast<const T*>(p) : nullptr;
    }
};

// The attributes are pasted in unescaped, so the caller supplies the quotes, and the id is fixed
// to "s". Two such documents read into one library would therefore clash on the id.
std::string shape(const std::string& attributes)
{
    return "<TEMPLATES><TEMPLATESHAPEPROPS id=\"s\" " + attributes + "/></TEMPLATES>";
}

} // namespace

TEST(PhysicsPropertyTemplates, TypeRecordsDeriveFromTheProperty)
{
    EXPECT_STREQ(QePhysicsProperty::typeInfo.getShortName(), "PhysicsProperty");
    // The library hands out base pointers, and these records are how a caller learns the class
    // behind one.
    for (const QeObjectTypeInfo* type : {&QeShapePropTemplate::typeInfo, &QeConstraintPropTemplate::typeInfo,
                                         &QeRigidBodyPropTemplate::typeInfo})
        EXPECT_TRUE(type->isA(&QePhysicsProperty::typeInfo)) << type->getShortName();
    EXPECT_STREQ(QeShapePropTemplate::typeInfo.getShortName(), "ShapePT");
    EXPECT_STREQ(QeConstraintPropTemplate::typeInfo.getShortName(), "ConstraintPT");
    EXPECT_STREQ(QeRigidBodyPropTemplate::typeInfo.getShortName(), "RigidBodyPT");
}

TEST(PhysicsPropertyTemplates, AnElementWithoutValuesKeepsEveryDefault)
{
    Library l;
    // One element of each class with nothing but an id, so the values checked below come from the
    // templates themselves.
    ASSERT_EQ(l.read("<T><TEMPLATESHAPEPROPS id=\"s\"/><TEMPLATECONSTRAINTPROPS id=\"c\"/>"
                     "<TEMPLATERIGIDBODYPROPS id=\"r\"/></T>"),
              QE_OK);
    const QeShapePropTemplate* s = l.find<QeShapePropTemplate>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mass, FLT_MAX);
    EXPECT_EQ(s->massIsDensity, 0);
    EXPECT_EQ(s->collisionDetection, 1u);
    EXPECT_EQ(s->collisionGroup, 0xFFFFFFFFu);
    EXPECT_STREQ(s->material, "NONE");
    // NONE has four letters and so has a real code. It differs from the 0 that a name of another
    // length gets.
    EXPECT_EQ(s->materialCode, qePhysicsReadMaterialCode("NONE"));
    // Without a material of its own the core follows the shape's material, here the default one.
    EXPECT_EQ(s->coreMaterialCode, s->materialCode);
    EXPECT_EQ(s->bodyOverride, nullptr);
    const QeConstraintPropTemplate* c = l.find<QeConstraintPropTemplate>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rotationType, 2u);
    EXPECT_EQ(c->twistType, 1u);
    EXPECT_EQ(c->bodyOverridePriority, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(c->rotationLimitAngle, 0.5235990f);
    EXPECT_EQ(c->linearLimitAABBMin.w, 1.0f);
    EXPECT_EQ(c->linearRotation.w, 1.0f);
    EXPECT_EQ(c->breakLinearImpulse, FLT_MAX);
    const QeRigidBodyPropTemplate* r = l.find<QeRigidBodyPropTemplate>("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ropeFriction, 0.0001f);
    EXPECT_EQ(r->turnOffTime, 0.3f);
    EXPECT_EQ(r->maxAngVel.x, FLT_MAX);
    // Only the w of the limit is zero, while x is unlimited.
    EXPECT_EQ(r->maxAngVel.w, 0.0f);
    EXPECT_EQ(r->gravityScale, 1.0f);
}

TEST(PhysicsPropertyTemplates, ShapeValuesReadByKind)
{
    struct Case {
        const char* attributes;
        float mass;
        uint8_t density;
        uint32_t materialCode;
        uint32_t coreCode;
    };
    // The expected codes come from the same function the templates are meant to agree with, so the
    // table doesn't depend on how letters are packed. The check on 'K' further down covers the
    // packing.
    const uint32_t kart = qePhysicsReadMaterialCode("KART");
    const uint32_t none = qePhysicsReadMaterialCode("NONE");
    // A leading d marks a density: "d2.5" gives mass 2.5 with the flag at 1, while "12" gives 12
    // with the flag at 0. The infinity words become plus or minus FLT_MAX, not a float infinity. A
    // core material that is given is judged on its own, so "X" gives core code 0 while the shape
    // keeps the code of KART.
    const Case cases[] = {
        {"massSource=\"d2.5\"", 2.5f, 1, none, none},
        {"massSource=\"+inf\"", FLT_MAX, 0, none, none},
        {"massSource=\"-inf\"", -FLT_MAX, 0, none, none},
        {"massSource=\"12\"", 12.0f, 0, none, none},
        {"material=\"KART\"", FLT_MAX, 0, kart, kart},
        {"material=\"KAR\"", FLT_MAX, 0, 0, 0},                          // three letters: no code
        {"material=\"KARTS\"", FLT_MAX, 0, 0, 0},                        // five: none either
        {"material=\"KART\" corematerial=\"ROAD\"", FLT_MAX, 0, kart, qePhysicsReadMaterialCode("ROAD")},
        {"material=\"KART\" corematerial=\"X\"", FLT_MAX, 0, kart, 0},
    };
    for (const Case& c : cases) {
        // A new library for each case: the id is "s" each time and the first template of a name
        // wins, so a shared library would keep returning the first case.
        Library l;
        ASSERT_EQ(l.read(shape(c.attributes)), QE_OK) << c.attributes;
        const QeShapePropTemplate* s = l.find<QeShapePropTemplate>("s");
        ASSERT_NE(s, nullptr) << c.attributes;
        EXPECT_EQ(s->mass, c.mass) << c.attributes;
        EXPECT_EQ(s->massIsDensity, c.density) << c.attributes;
        EXPECT_EQ(s->materialCode, c.materialCode) << c.attributes;
        EXPECT_EQ(s->coreMaterialCode, c.coreCode) << c.attributes;
    }
    // The first letter of the name sits in the lowest byte of the code.
    EXPECT_EQ(kart & 0xFFu, uint32_t('K'));
    Library l;
    // The group is given in hexadecimal, 0x1f being 16 + 15 = 31, and the audio value shows that a
    // sign survives. The material name is fourteen letters long, more than the template stores.
    ASSERT_EQ(l.read(shape("collisionGroup=\"0x1f\" collisionDetection=\"0\" softMaxImpulse=\"40\" "
                           "audioTransparent=\"-3\" material=\"ABCDEFGHIJKLMN\"")),
              QE_OK);
    const QeShapePropTemplate* s = l.find<QeShapePropTemplate>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->collisionGroup, 31u);
    EXPECT_EQ(s->collisionDetection, 0u);
    EXPECT_EQ(s->softMaxImpulse, 40.0f);
    EXPECT_EQ(s->audioTransparent, -3);
    EXPECT_STREQ(s->material, "ABCDEFGHI"); // nine characters kept
}

TEST(PhysicsPropertyTemplates, ConstraintValuesReadByKind)
{
    struct Case {
        const char* rotation;
        uint32_t type;
    };
    // The words are matched with their case, so "Cone" is not "cone". A word that isn't known, or
    // an empty one, gives 0 and not the default of 2, which only an absent attribute leaves in
    // place.
    const Case rotations[] = {{"plane", 1}, {"cone", 2}, {"Cone", 0}, {"", 0}, {"sphere", 0}};
    for (const Case& c : rotations) {
        Library l;
        ASSERT_EQ(l.read(std::string("<T><TEMPLATECONSTRAINTPROPS id=\"c\" rotationType=\"") + c.rotation + "\"/></T>"), QE_OK);
        ASSERT_NE(l.find<QeConstraintPropTemplate>("c"), nullptr);
        EXPECT_EQ(l.find<QeConstraintPropTemplate>("c")->rotationType, c.type) << c.rotation;
    }
    Library l;
    // One element mixes vectors, a quaternion, words and flags, including a vector that is one
    // number short and a flag given as a word.
    ASSERT_EQ(l.read("<T><TEMPLATECONSTRAINTPROPS id=\"c\" linearLimitAABBMin=\"1 2 3\" linearSpringK=\"4 5 6\" "
                     "angularRotation0=\"0 0.5 0 0.5\" twistType=\"square\" breakLinearImpulse=\"+inf\" "
                     "breakAngularImpulse=\"9\" dontCollideWithAny=\"0\" specificPostCollision=\"2\" "
                     "dontCollideWithFixedObjects=\"no\" linearLimitAABBMax=\"1 2\"/></T>"),
              QE_OK);
    const QeConstraintPropTemplate* c = l.find<QeConstraintPropTemplate>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->linearLimitAABBMin.x, 1.0f);
    EXPECT_EQ(c->linearLimitAABBMin.z, 3.0f);
    EXPECT_EQ(c->linearLimitAABBMin.w, 0.0f); // a read vector has w 0
    EXPECT_EQ(c->linearLimitAABBMax.x, 0.0f); // two numbers: the default stays
    // The w of 1 shows that the default vector was left whole: a vector that had been read would
    // have w 0, as for the minimum above.
    EXPECT_EQ(c->linearLimitAABBMax.w, 1.0f);
    EXPECT_EQ(c->linearSpringK[2], 6.0f);
    // Four numbers are taken in the order x, y, z, w, so the second and the fourth 0.5 land in y
    // and w.
    EXPECT_EQ(c->angularRotation0.y, 0.5f);
    EXPECT_EQ(c->angularRotation0.w, 0.5f);
    // The default is 1, so this 0 comes from the unknown word "square".
    EXPECT_EQ(c->twistType, 0u);
    EXPECT_EQ(c->breakLinearImpulse, FLT_MAX);
    EXPECT_EQ(c->breakAngularImpulse, 9.0f);
    EXPECT_EQ(c->dontCollideWithAny, 0); // present with 0 stays clear
    // Flags are stored as 0 or 1, so the "2" in the document becomes 1 and is not kept as a
    // number.
    EXPECT_EQ(c->specificPostCollision, 1);
    // Text that is not a number leaves the flag clear; being present is not enough to set it.
    EXPECT_EQ(c->dontCollideWithFixedObjects, 0);
}

TEST(PhysicsPropertyTemplates, ReferencesResolveToTemplatesOfTheirClass)
{
    Library l;
    // The reference comes before its template: resolution waits for the whole document.
    EXPECT_EQ(l.read("<T><TEMPLATESHAPEPROPS id=\"wheel\" bodyOverride=\"#heavy\"/>"
                     "<TEMPLATERIGIDBODYPROPS id=\"heavy\" gravityScale=\"2\"/>"
                     "<TEMPLATECONSTRAINTPROPS id=\"hinge\" uprootProps=\"@hinge\" bodyOverride=\"#heavy\"/></T>"),
              QE_OK);
    const QeShapePropTemplate* wheel = l.find<QeShapePropTemplate>("wheel");
    ASSERT_NE(wheel, nullptr);
    // The look-up returns the base pointer, so equality here means the very same template object,
    // not a copy of it.
    EXPECT_EQ(wheel->bodyOverride, l.library.findTemplate("heavy"));
    const QeConstraintPropTemplate* hinge = l.find<QeConstraintPropTemplate>("hinge");
    ASSERT_NE(hinge, nullptr);
    // A template may refer to itself, since it is already listed when references are resolved. The
    // name is also found behind an @ instead of a #.
    EXPECT_EQ(hinge->uprootProps, hinge);
    EXPECT_EQ(hinge->bodyOverride, l.library.findTemplate("heavy"));

    // A shape template where a rigid body is needed, or no template at all: null, and 5.
    EXPECT_EQ(l.read("<T><TEMPLATESHAPEPROPS id=\"tyre\" bodyOverride=\"#wheel\"/>"
                     "<TEMPLATESHAPEPROPS id=\"rim\" bodyOverride=\"#missing\"/>"
                     "<TEMPLATESHAPEPROPS id=\"hub\" bodyOverride=\"#heavy\"/></T>"),
              QE_EIO);
    // The id "wheel" exists, but as a shape template, and a rigid body is wanted. Leaving the
    // pointer null keeps a user from reading one class as the other.
    EXPECT_EQ(l.find<QeShapePropTemplate>("tyre")->bodyOverride, nullptr);
    EXPECT_EQ(l.find<QeShapePropTemplate>("rim")->bodyOverride, nullptr);
    EXPECT_EQ(l.find<QeShapePropTemplate>("hub")->bodyOverride, l.library.findTemplate("heavy")); // still tried
    // Three templates from the first document and three from the second: an unresolved reference
    // costs the reference, not the template that carries it.
    EXPECT_EQ(l.library.templateCount(), 6u);
    // Nothing stays pending for the next document.
    EXPECT_EQ(l.read("<T><TEMPLATERIGIDBODYPROPS id=\"missing\"/></T>"), QE_OK);
    // The name "missing" exists now, but references are tried only at the end of the document they
    // came in, so the older template is not repaired afterwards.
    EXPECT_EQ(l.find<QeShapePropTemplate>("rim")->bodyOverride, nullptr);
}

TEST(PhysicsPropertyTemplates, TheFirstTemplateOfANameWins)
{
    Library l;
    // The ids "a" and "A" are different names, while the second "a" clashes with the first and
    // can't be reached by name.
    ASSERT_EQ(l.read("<T><TEMPLATERIGIDBODYPROPS id=\"a\" gravityScale=\"2\"/>"
                     "<TEMPLATERIGIDBODYPROPS id=\"a\" gravityScale=\"3\"/>"
                     "<TEMPLATERIGIDBODYPROPS id=\"A\" gravityScale=\"4\"/></T>"),
              QE_OK);
    EXPECT_EQ(l.find<QeRigidBodyPropTemplate>("a")->gravityScale, 2.0f);
    EXPECT_EQ(l.find<QeRigidBodyPropTemplate>("A")->gravityScale, 4.0f);
    EXPECT_EQ(l.library.findTemplate("b"), nullptr);
    // A null id is a valid question with no answer, so callers need not check an optional name
    // first.
    EXPECT_EQ(l.library.findTemplate(nullptr), nullptr);
}

// Documents from outside: odd shapes read what they can and never fail the library.
TEST(PhysicsPropertyTemplates, MalformedDocumentsReadWhatTheyCan)
{
    struct Case {
        const char* text;
        QEerrno result;
        uint32_t templates;
    };
    const std::string longId(40, 'x');
    // Only a reference that was written but can't be resolved gives QE_EIO: "#" asks for an empty
    // name, whereas empty text asks for nothing. Numbers that can't be read, a vector with too
    // many parts or a missing id leave the result at QE_OK, and the template still counts.
    const Case cases[] = {
        {"<T></T>", QE_OK, 0},                                                        // no templates
        {"<T><OTHER id=\"x\"/><TEMPLATESHAPEPROPS/></T>", QE_OK, 1},               // unknown skipped; no id
        {"<T><TEMPLATESHAPEPROPS id=\"s\" bodyOverride=\"#\"/></T>", QE_EIO, 1},    // empty name: no template
        {"<T><TEMPLATESHAPEPROPS id=\"s\" bodyOverride=\"\"/></T>", QE_OK, 1},      // empty text: no reference
        {"<T><TEMPLATESHAPEPROPS id=\"s\" massSource=\"d\" collisionGroup=\"-\"/></T>", QE_OK, 1},
        {"<T><TEMPLATECONSTRAINTPROPS id=\"c\" linearRotation=\"a b c d\" linearSpringS=\"1 2 3 4 5\"/></T>", QE_OK, 1},
        {"<T><TEMPLATERIGIDBODYPROPS id=\"r\" maxAngVelX=\"+infinity\" angDamping=\"\"/></T>", QE_OK, 1},
        {"<T><A><TEMPLATESHAPEPROPS id=\"nested\"/></A></T>", QE_OK, 0},          // only the root's children
    };
    for (const Case& c : cases) {
        Library l;
        EXPECT_EQ(l.read(c.text), c.result) << c.text;
        EXPECT_EQ(l.library.templateCount(), c.templates) << c.text;
    }
    Library l;
    ASSERT_EQ(l.read("<T><TEMPLATESHAPEPROPS id=\"" + longId + "\"/></T>"), QE_OK);
    // The id is cut to thirty characters, so longer ids that agree in their first thirty would end
    // up the same.
    EXPECT_EQ(std::string(l.library.templateAt(0)->id), std::string(30, 'x'));
    // An index one past the last template gives null rather than reading beyond the list.
    EXPECT_EQ(l.library.templateAt(1), nullptr);
}

TEST(PhysicsPropertyTemplates, TemplatesGoBackToThePoolWithTheLibrary)
{
    // The pool is declared outside the inner block so that it outlives the library and can be
    // asked for its live count afterwards.
    QeTestPool pool;
    {
        QePhysicsPropertyLibrary library(pool);
        Document d("<T><TEMPLATESHAPEPROPS id=\"s\" bodyOverride=\"#r\"/><TEMPLATERIGIDBODYPROPS id=\"r\"/></T>");
        EXPECT_EQ(library.readDocument(d.document), QE_OK);
        // Without this the zero at the end would prove nothing, as it would also hold if the
        // library had never used the pool.
        EXPECT_GT(pool.getLiveCount(), 0);
        // A pool that refuses: reading stops, nothing is lost or left pending.
        pool.failAfter(0);
        Document more("<T><TEMPLATESHAPEPROPS id=\"t\" bodyOverride=\"#r\"/></T>");
        // The return code is left unchecked on purpose: what counts is that the template count
        // stays at 2 and that no block is lost when the pool refuses.
        library.readDocument(more.document);
        pool.failAfter(-1);
        EXPECT_EQ(library.templateCount(), 2u);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
