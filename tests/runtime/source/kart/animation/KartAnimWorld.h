// A world for the kart's animation components: the network module with the project's kart,
// driver body and driver head networks (built from data/animation), the kart module with its
// test services, presence components over one link table, and objects assembled the way the
// builder assembles them: a world-object root with a "Morpheme" component, the kart or driver
// component, a model and an "Exist" component, each initialised from its template scope.
#pragma once
#include "engine/source/engine/systems/morpheme/MorphemeTestWorld.h"
#include "animation/GenericMorphemeComponent.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/links/QeTagTable.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/animation/KartDriverComponent.h"
#include "kart/animation/KartEvents.h"
#include "kart/animation/KartSkinComponent.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <filesystem>

namespace kartanim {

inline std::string kartNetworks()
{
    return morphtest::networkFolder();
}

const uint64_t kKartNet = 0x4B4E455400000011ull;
const uint64_t kBodyNet = 0x4B4E455400000012ull;
const uint64_t kHeadNet = 0x4B4E455400000013ull;

enum class Role { Kart, Body, Head, Helmet, Plain };

// One assembled object; components in child order.
struct AnimObject {
    std::unique_ptr<qevo::QeWorldObjectComponent> root;
    qevo::QeMorphemeComponent* morph = nullptr; // from the module's factory
    std::unique_ptr<game::Kart> kart;
    std::unique_ptr<game::KartSkinComponent> skin;
    std::unique_ptr<game::KartEvents> events;
    std::unique_ptr<game::KartDriverComponent> driver;
    std::unique_ptr<game::GenericMorphemeComponent> head;
    std::unique_ptr<qevo::QeModelComponent> model;
    std::unique_ptr<qevo::QeExistComponent> exist;
    uint8_t id[16] = {};
    std::unique_ptr<qevo::QeGameObjectInstance> instance;
    bool active = false;
};

class KartAnimWorld : public morphtest::MorphemeWorld {
protected:
    void SetUp() override
    {
        MorphemeWorld::SetUp();
        ASSERT_NE(loadProjectNetwork("kart", kKartNet), nullptr);
        ASSERT_NE(loadProjectNetwork("driver_body", kBodyNet), nullptr);
        ASSERT_NE(loadProjectNetwork("driver_head", kHeadNet), nullptr);
        services.module = &kartModule;
        kartModule.setServices(&services);
        ASSERT_EQ(kartModule.initialiseWithPools(kartPool, kartPool), qevo::QE_OK);
        game::KartSkinComponent::seedVariations(1234);
    }
    void TearDown() override
    {
        destroyAll();
        kartModule.shutdown();
        MorphemeWorld::TearDown();
    }

    // Every clip the build made for the network, then the network.
    qevo::QeAnimMorphemeNetworkAsset* loadProjectNetwork(const char* name, uint64_t id)
    {
        for (const auto& entry : std::filesystem::directory_iterator(kartNetworks() + "/" + name)) {
            const std::string clip = entry.path().stem().string();
            const uint64_t cid = qevo::qeMd5Hash64(
                (std::string("iaid://ixo_package/animation/") + name + "/" + clip + ".mran").c_str());
            if (!assets.hasAsset(cid))
                load(qevo::QE_ASSET_TYPE_MRAN, cid, qetest::readBytes(entry.path().string()));
        }
        return qevo::qeSafeCast<qevo::QeAnimMorphemeNetworkAsset>(
            load(qevo::QE_ASSET_TYPE_MRNW, id, qetest::readBytes(kartNetworks() + "/" + name + ".mrnw")));
    }

    // A scope value of the object's template, set before build.
    struct Value {
        const char* scope;
        const char* name;
        const qevo::QeValueType* type;
        std::string text;
    };

    // Builds (initialises) an object of the role with the given name, id byte and values; the
    // model gets `meshes` as its parts. No network when `network` is 0.
    AnimObject& assemble(Role role, const char* name, uint8_t idByte, uint64_t network, const std::vector<Value>& values = {},
                         const std::vector<const char*>& meshes = {}, bool withExist = true,
                         qevo::QEerrno* roleResult = nullptr)
    {
        animObjects.push_back(std::make_unique<AnimObject>());
        AnimObject& o = *animObjects.back();
        idBytes(idText(idByte), o.id); // what the kart's part attributes name
        qevo::QeValueList* list = qevo::QeValueList::create(objectPool);
        lists.push_back(list);
        auto scope = [&](const char* scopeName) {
            qevo::QeIValueTree* child = list->getChild(scopeName);
            if (child == nullptr) {
                EXPECT_EQ(list->createChild(0, 0, &child), qevo::QE_OK);
                EXPECT_EQ(list->addChild(scopeName, child), qevo::QE_OK);
            }
            return child;
        };
        if (network != 0) {
            EXPECT_EQ(scope("morph")->setFromText("network", qevo::qeValueTypeAssetGuid(), std::to_string(network).c_str()),
                      qevo::QE_OK);
        }
        for (const Value& v : values)
            EXPECT_EQ(scope(v.scope)->setFromText(v.name, v.type, v.text.c_str()), qevo::QE_OK) << v.name;
        templates.push_back(std::make_unique<qevo::QeGameObjectTemplate>());
        templates.back()->defaults = list;
        o.instance = std::make_unique<qevo::QeGameObjectInstance>(objectPool);
        EXPECT_EQ(o.instance->name.assign(name), qevo::QE_OK);
        o.instance->objectTemplate = templates.back().get();
        o.instance->objectId = o.id;

        o.root = std::make_unique<qevo::QeWorldObjectComponent>(nullptr);
        std::vector<qevo::QeGameComponent*> children;
        auto add = [&](qevo::QeGameComponent* c, const char* componentName) {
            c->name.set(componentName);
            children.push_back(c);
        };
        if (network != 0) {
            o.morph = static_cast<qevo::QeMorphemeComponent*>(factories.find("Morpheme")->create());
            add(o.morph, "morph");
        }
        if (role == Role::Kart) {
            o.kart = std::make_unique<game::Kart>(&services);
            add(o.kart.get(), "kart");
            o.skin = std::make_unique<game::KartSkinComponent>(kartPool, &services);
            add(o.skin.get(), "skin");
            o.events = std::make_unique<game::KartEvents>();
            add(o.events.get(), "events");
        } else if (role == Role::Body) {
            o.driver = std::make_unique<game::KartDriverComponent>(kartPool, &services);
            add(o.driver.get(), "driver");
        } else if (role == Role::Head) {
            o.head = std::make_unique<game::GenericMorphemeComponent>(kartPool);
            add(o.head.get(), "head");
        }
        o.model = std::make_unique<qevo::QeModelComponent>();
        for (const char* mesh : meshes)
            o.model->addPart(mesh);
        o.model->addParameter("g_texture_scroll");
        o.model->addParameter("g_texture_rotation");
        o.model->addParameter("g_globalColour");
        o.model->addParameter("g_globalAlpha");
        o.model->addParameter("g_uvExplicitShift");
        add(o.model.get(), "model");
        if (withExist) {
            o.exist = std::make_unique<qevo::QeExistComponent>(links, tags, objectPool);
            add(o.exist.get(), "exist");
        }
        EXPECT_EQ(o.root->allocateChildren(objectPool, uint32_t(children.size())), qevo::QE_OK);
        for (uint32_t i = 0; i < children.size(); ++i) {
            o.root->children[i] = children[i];
            children[i]->parent = o.root.get();
        }
        // Children in order, as the hierarchy does; the role component's code is kept.
        for (qevo::QeGameComponent* c : children) {
            if (c == o.model.get() || c == o.kart.get())
                continue; // the least model and the kart read nothing here
            const qevo::QEerrno err = c->initialise(*o.instance, resolver);
            const bool roleComponent = c == o.skin.get() || c == o.driver.get() || c == o.head.get();
            if (roleComponent && roleResult != nullptr)
                *roleResult = err;
            else
                EXPECT_EQ(err, qevo::QE_OK) << name;
        }
        return o;
    }

    // Activates the components in child order; the role component's and the presence
    // component's codes come back.
    qevo::QEerrno activate(AnimObject& o, qevo::QEerrno* existResult = nullptr)
    {
        qevo::QEerrno roleCode = qevo::QE_OK;
        for (uint32_t i = 0; i < o.root->count; ++i) {
            qevo::QeGameComponent* c = o.root->children[i];
            if (c == o.model.get() || c == o.kart.get())
                continue;
            const qevo::QEerrno err = c->onActivate();
            if (c == o.exist.get()) {
                if (existResult != nullptr)
                    *existResult = err;
            } else if (c == o.skin.get() || c == o.driver.get() || c == o.head.get()) {
                roleCode = err;
            } else {
                EXPECT_EQ(err, qevo::QE_OK);
            }
        }
        o.active = true;
        return roleCode;
    }
    void deactivate(AnimObject& o)
    {
        if (!o.active)
            return;
        o.active = false;
        for (uint32_t i = o.root->count; i-- > 0;) {
            qevo::QeGameComponent* c = o.root->children[i];
            if (c != o.model.get() && c != o.kart.get())
                c->onDeactivate();
        }
    }
    void destroyObject(AnimObject& o)
    {
        deactivate(o);
        if (o.driver != nullptr)
            kartModule.removeDriverComponent(o.driver.get());
        if (o.morph != nullptr) {
            EXPECT_EQ(o.morph->release(factories), qevo::QE_OK);
        }
        o.morph = nullptr;
        o.root->count = 0;
        o.root->freeChildren(objectPool);
        o.exist.reset();
        o.events.reset();
        o.skin.reset();
        o.driver.reset();
        o.head.reset();
        o.kart.reset();
        o.model.reset();
        o.root.reset();
    }

    // The part ids the kart's "skin" scope names, as worldobjectid texts.
    static std::string idText(uint8_t idByte)
    {
        char text[40];
        snprintf(text, sizeof text, "%02x0000000000000000000000000000%02x", 0x5A, idByte);
        return text;
    }
    // The 16 bytes a worldobjectid text stands for, read back through a scratch scope.
    void idBytes(const std::string& text, uint8_t out[16])
    {
        qevo::QeValueList* list = qevo::QeValueList::create(objectPool);
        EXPECT_EQ(list->setFromText("id", qevo::qeValueTypeWorldObjectId(), text.c_str()), qevo::QE_OK);
        memcpy(out, list->getValue("id")->data(), 16);
        list->destroy();
    }

    // A kart with its three parts (ids 1, 2, 3) named, not yet activated.
    AnimObject& kartWithParts(const std::vector<const char*>& meshes = {}, bool withBody = true)
    {
        std::vector<Value> values;
        for (uint32_t i = 0; i < 3; ++i) {
            if (i == 0 && !withBody)
                continue;
            static const char* const names[] = {"DriverBody", "DriverHead", "DriverHelmet"};
            values.push_back({"skin", names[i], qevo::qeValueTypeWorldObjectId(), idText(uint8_t(i + 1))});
        }
        return assemble(Role::Kart, "kart", 0x10, kKartNet, values, meshes);
    }
    // A part whose id matches what kartWithParts names.
    AnimObject& part(Role role, uint8_t idByte, const char* name, uint64_t network, const std::vector<Value>& values = {})
    {
        const std::vector<const char*> meshes =
            role == Role::Body ? std::vector<const char*>{"body", "neck"} : std::vector<const char*>{"mesh"};
        return assemble(role, name, idByte, network, values, meshes);
    }

    // The head with its lists: parameter 3 "face_detached", request 2 "reset_head".
    AnimObject& headPart()
    {
        return part(Role::Head, 2, "head", kHeadNet,
                    {{"head", "param3", qevo::qeValueTypeShortName(), "face_detached"},
                     {"head", "request2", qevo::qeValueTypeShortName(), "reset_head"}});
    }
    // A kart and its driver body, both active and linked.
    struct KartAndDriver {
        AnimObject& kart;
        AnimObject& body;
    };
    KartAndDriver kartWithDriver(const char* bodyName = "body")
    {
        AnimObject& kart = kartWithParts();
        EXPECT_EQ(activate(kart), qevo::QE_OK);
        AnimObject& body = part(Role::Body, 1, bodyName, kBodyNet);
        activate(body);
        return {kart, body};
    }
    // Every object deactivated (last first) and destroyed.
    void destroyAll()
    {
        for (auto it = animObjects.rbegin(); it != animObjects.rend(); ++it)
            deactivate(**it);
        for (auto& object : animObjects)
            destroyObject(*object);
        animObjects.clear();
    }

    void step(uint32_t frames, double dt = 1.0 / 60.0)
    {
        for (uint32_t i = 0; i < frames; ++i)
            module->update(dt);
    }

    qetest::QeTestPool kartPool;
    karttest::TestServices services;
    game::KartModule kartModule;
    qevo::QeEventLinkTable links{objectPool};
    qevo::QeTagTable tags{objectPool};
    std::vector<qevo::QeValueList*> lists;
    std::vector<std::unique_ptr<qevo::QeGameObjectTemplate>> templates;
    std::vector<std::unique_ptr<AnimObject>> animObjects;

public:
    ~KartAnimWorld() override
    {
        for (qevo::QeValueList* list : lists)
            list->destroy();
    }
};

} // namespace kartanim
