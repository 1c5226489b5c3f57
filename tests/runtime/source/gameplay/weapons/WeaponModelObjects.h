// Model objects as the world-object control makes them for weapons and their riders: a world
// object root and a model each, and a record of what was asked for and despawned.
#pragma once
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/component/KartEffectModels.h"

#include <memory>
#include <string>
#include <vector>

namespace weapontest {

struct ModelObjects : game::KartModelSpawner {
    struct Made {
        qevo::QeWorldObjectComponent root{nullptr};
        qevo::QeModelComponent model;
        std::unique_ptr<qevo::QeWorldObjectRecord> record;
    };
    // Without models the objects are roots alone, as a model-less template makes them.
    explicit ModelObjects(bool withModels = false) : withModels(withModels) {}
    ~ModelObjects() override
    {
        for (auto& m : made)
            m->record->root = nullptr;
    }
    qevo::QEerrno spawnModelObject(const game::KartModelDescription& desc, qevo::QeWorldObjectRecord** object,
                                   qevo::QeModelComponent** model) override
    {
        templates.push_back(desc.templateName);
        uris.push_back(desc.modelUri);
        made.push_back(std::make_unique<Made>());
        const uint8_t id[16] = {uint8_t(made.size())};
        made.back()->record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &made.back()->root);
        *object = made.back()->record.get();
        *model = withModels ? &made.back()->model : nullptr;
        return qevo::QE_OK;
    }
    void despawnModelObject(qevo::QeWorldObjectRecord* object) override { despawned.push_back(object); }

    bool withModels;
    std::vector<std::string> templates;
    std::vector<uint64_t> uris;
    std::vector<std::unique_ptr<Made>> made;
    std::vector<qevo::QeWorldObjectRecord*> despawned;
};

} // namespace weapontest
