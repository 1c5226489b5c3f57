// The "KART" material callback: which side is the kart, when a contact is consumed and when the
// kart's contact response reaches the record.
#include "kart/physics/KartContactCallback.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "kart/component/Kart.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/solver/QePhysicsConstraint.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <gtest/gtest.h>

using namespace qevo;
using game::Kart;
using game::kartContactCallback;

namespace {

struct Materials {
    Materials()
    {
        const char* names[] = {"KART", "TRAP", "ROAD", "WALL"};
        for (uint32_t i = 0; i < 4; ++i) {
            entries[i].setDefaults();
            entries[i].code = qePhysicsReadMaterialCode(names[i]);
        }
    }
    QePhysicsMaterial* get(const char* name)
    {
        for (QePhysicsMaterial& m : entries)
            if (m.code == qePhysicsReadMaterialCode(name))
                return &m;
        return nullptr;
    }
    QePhysicsMaterial entries[4];
};

struct Scene {
    Scene()
    {
        kart.physics.contactResponse = &response;
        kart.physics.link(&kart, nullptr, nullptr);
        QePhysicsBoxDesc desc;
        kartBox = world->createBox(desc);
        // Kart geometries are known by the kart's contact callback and its block.
        kartBox->setContactCallback(&game::KartPhysics::onGeometryContact, &kart.physics);
        plainBox = world->createBox(desc);
    }
    ~Scene()
    {
        world->destroyObject(kartBox);
        world->destroyObject(plainBox);
    }
    QePhysicsContact contact(const char* codeA, QePhysicsGeom* a, const char* codeB, QePhysicsGeom* b)
    {
        QePhysicsContact c{};
        c.clear(true);
        c.flags = QE_PHYSICS_CONTACT_IS_CONTACT;
        c.geomA = a != nullptr ? a->geometry : nullptr;
        c.geomB = b != nullptr ? b->geometry : nullptr;
        c.materialA = codeA != nullptr ? materials.get(codeA) : nullptr;
        c.materialB = codeB != nullptr ? materials.get(codeB) : nullptr;
        return c;
    }

    qetest::BodyWorld world;
    Materials materials;
    Kart kart;
    QeVector4 response = {1.0f, 2.0f, 3.0f, 4.0f};
    QePhysicsGeom* kartBox = nullptr;
    QePhysicsGeom* plainBox = nullptr;
};

} // namespace

TEST(KartContactCallback, PicksTheKartSideConsumesTrapsAndCopiesTheResponse)
{
    Scene s;
    ASSERT_NE(s.kartBox, nullptr);
    ASSERT_NE(s.plainBox, nullptr);
    enum Geom { KartBox, PlainBox, None };
    struct Case {
        const char* codeA;
        Geom a;
        const char* codeB;
        Geom b;
        bool consumed;
        bool response;
    };
    const Case cases[] = {
        {"KART", KartBox, "ROAD", PlainBox, false, true},  // the kart first
        {"ROAD", PlainBox, "KART", KartBox, false, true},  // the kart second
        {"KART", KartBox, "TRAP", PlainBox, true, true},   // a trap consumes the contact
        {"TRAP", PlainBox, "KART", KartBox, true, true},
        {"KART", KartBox, "TRAP", None, false, true},      // no other geometry: not consumed
        {"KART", KartBox, "KART", KartBox, false, false},  // equal codes: nothing at all
        {"KART", None, "TRAP", PlainBox, false, false},    // no kart-side geometry: nothing
        {"KART", PlainBox, "WALL", KartBox, false, false}, // the kart side carries no kart
        {"ROAD", KartBox, "WALL", PlainBox, false, true},  // neither is "KART": the first side
        {nullptr, PlainBox, "KART", KartBox, false, true}, // a geometry without a material
    };
    for (const Case& c : cases) {
        QePhysicsGeom* geoms[] = {s.kartBox, s.plainBox, nullptr};
        QePhysicsContact contact = s.contact(c.codeA, geoms[c.a], c.codeB, geoms[c.b]);
        kartContactCallback(&contact);
        const std::string label = std::string(c.codeA ? c.codeA : "none") + "/" + (c.codeB ? c.codeB : "none");
        EXPECT_EQ(contact.isIgnored(), c.consumed) << label;
        EXPECT_EQ(contact.response.x, c.response ? 1.0f : 0.0f) << label;
        EXPECT_EQ(contact.response.w, c.response ? 4.0f : 0.0f) << label;
        EXPECT_TRUE(contact.isContact()) << label;
    }
}

TEST(KartContactCallback, AKartWithoutAResponseLeavesTheRecord)
{
    Scene s;
    s.kart.physics.contactResponse = nullptr;
    QePhysicsContact contact = s.contact("KART", s.kartBox, "ROAD", s.plainBox);
    contact.response = QeVector4{9.0f, 9.0f, 9.0f, 9.0f};
    kartContactCallback(&contact);
    EXPECT_EQ(contact.response.y, 9.0f);
    kartContactCallback(nullptr); // no record: nothing
}
