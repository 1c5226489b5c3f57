// The ghost kart's component: its factory and owner, and what initialise reads from the kart
// object (its rig, the driver parts, the ghost material).
#include "gameplay/ghosts/GhostComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/race/RaceSystems.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;
using namespace qevo;

namespace {

const char kBodyId[] = "11111111111111111111111111111111";
const char kHelmetId[] = "22222222222222222222222222222222";

// A kart object as the "SpawnableGhost" template builds it: a world object holding a model, the
// rig (unless left out) and the ghost component.
struct GhostObject {
    explicit GhostObject(bool withRig) : morpheme(objects, nullptr)
    {
        EXPECT_EQ(root.allocateChildren(objects, 3), QE_OK);
        QeGameComponent* children[] = {&model, withRig ? &morpheme : nullptr, &ghost};
        for (uint32_t i = 0; i < 3; ++i) {
            root.children[i] = children[i];
            if (children[i] != nullptr)
                children[i]->parent = &root;
        }
        ghost.name.set("GhostComponent");
    }
    ~GhostObject() { root.freeChildren(objects); }

    // The ghost's initialise with the template defaults holding the given attributes (null: absent).
    QEerrno initialise(const char* body, const char* helmet)
    {
        QeValueList* scopes = QeValueList::create(values);
        QeIValueTree* scope = nullptr;
        EXPECT_EQ(scopes->createChild(0, 0, &scope), QE_OK);
        EXPECT_EQ(scopes->addChild("GhostComponent", scope), QE_OK);
        if (body != nullptr) {
            EXPECT_EQ(scope->setFromText("DriverBody", qeValueTypeWorldObjectId(), body), QE_OK);
        }
        if (helmet != nullptr) {
            EXPECT_EQ(scope->setFromText("DriverHelmet", qeValueTypeWorldObjectId(), helmet), QE_OK);
        }
        QeGameObjectTemplate tpl{};
        std::strncpy(tpl.name, "SpawnableGhost", sizeof(tpl.name) - 1);
        tpl.defaults = scopes;
        QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        QeGameObjectAssetResolver resolver(nullptr);
        const QEerrno err = ghost.initialise(context, resolver);
        scopes->destroy();
        return err;
    }

    qetest::QeTestPool objects;
    qetest::QeTestPool values;
    QeWorldObjectComponent root{nullptr};
    QeModelComponent model;
    QeMorphemeComponent morpheme;
    GhostComponent ghost;
};

bool allBytes(const uint8_t* id, uint8_t value)
{
    for (uint32_t i = 0; i < GhostComponent::kAssetIdBytes; ++i)
        if (id[i] != value)
            return false;
    return true;
}

} // namespace

TEST(GhostComponent, TheFactoryMakesGhostsOfItsSystemOncePerList)
{
    qetest::QeTestPool pool;
    QeComponentFactoryList list;
    RaceSystemGhost ghosts;
    ASSERT_EQ(registerGhostComponent(list, pool, &ghosts), QE_OK);
    ASSERT_EQ(registerGhostComponent(list, pool, &ghosts), QE_OK); // linking twice would loop the list
    QeComponentFactory* factory = list.find("GhostComponent");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->next, nullptr);
    EXPECT_EQ(list.findByType(&GhostComponent::typeInfo), factory);
    QeGameComponent* component = factory->create();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getTypeInfo(), &GhostComponent::typeInfo);
    EXPECT_TRUE(component->getTypeInfo()->isA(&QeGameComponent::typeInfo));
    EXPECT_EQ(static_cast<GhostComponent*>(component)->system, &ghosts);
    EXPECT_EQ(factory->destroy(component), QE_OK);
}

TEST(GhostComponent, InitialiseNeedsTheRigAndBothDriverParts)
{
    struct Case {
        const char* what;
        bool withRig;
        const char* body;
        const char* helmet;
        QEerrno expect;
        uint8_t bodyByte, helmetByte; // what the ids hold afterwards
    };
    const Case cases[] = {
        {"a complete ghost", true, kBodyId, kHelmetId, QE_OK, 0x11, 0x22},
        {"no rig: nothing is read", false, kBodyId, kHelmetId, QE_ENOATTR, 0, 0},
        {"no driver body: the helmet is still read", true, nullptr, kHelmetId, QE_ENOATTR, 0, 0x22},
        {"no helmet: the body is still read", true, kBodyId, nullptr, QE_ENOATTR, 0x11, 0},
        {"neither part", true, nullptr, nullptr, QE_ENOATTR, 0, 0},
    };
    for (const Case& c : cases) {
        GhostObject object(c.withRig);
        EXPECT_EQ(object.initialise(c.body, c.helmet), c.expect) << c.what;
        EXPECT_TRUE(allBytes(object.ghost.driverBody, c.bodyByte)) << c.what;
        EXPECT_TRUE(allBytes(object.ghost.driverHelmet, c.helmetByte)) << c.what;
        EXPECT_EQ(object.ghost.getModel(), &object.model) << c.what;
        const QeValueName* material = object.model.getMaterialSwitch("ghost");
        if (c.expect == QE_OK) {
            ASSERT_NE(material, nullptr) << c.what;
            EXPECT_STREQ(material->text(), "ghost") << c.what;
            EXPECT_EQ(object.ghost.getMorpheme(), &object.morpheme) << c.what;
        } else {
            EXPECT_EQ(material, nullptr) << "a failed ghost keeps its kart's material: " << c.what;
        }
    }
}
