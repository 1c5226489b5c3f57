// A spawnable object maker for tests: its model objects are made without a world (a world object
// component holding a model with the star parts the test names and the two star values), and it
// counts what it made and removed.
#pragma once
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gametest {

struct StarObject {
    explicit StarObject(const std::vector<std::string>& parts)
    {
        static const uint8_t id[16] = {};
        for (const std::string& part : parts)
            model.addPart(part.c_str());
        model.addParameter("m_effectColour");
        model.addParameter("m_effectAmountStar");
        slot[0] = &model;
        world.children = slot;
        world.count = 1;
        model.parent = &world;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &world);
    }
    ~StarObject()
    {
        world.children = nullptr;
        world.count = 0;
    }
    qevo::QeVector4 value(const char* name) const { return model.parameters[model.findParameter(name)].values[0]; }
    const float* at() const { return &world.worldMatrix[12]; }

    qevo::QeModelComponent model;
    qevo::QeWorldObjectComponent world{nullptr};
    qevo::QeGameComponent* slot[1] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

struct StarObjectMaker final : game::SpawnableObjectMaker {
    qevo::QeWorldObjectRecord* makeObject(const char*) override { return nullptr; }
    void removeObject(qevo::QeWorldObjectRecord*) override {}
    qevo::QeWorldObjectRecord* makeModelObject(uint64_t modelUri, const float transform[16]) override
    {
        uris.push_back(modelUri);
        stars.push_back(std::make_unique<StarObject>(parts));
        std::memcpy(stars.back()->world.worldMatrix, transform, 16 * sizeof(float));
        return stars.back()->record.get();
    }
    void removeModelObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& star : stars)
            if (star->record.get() == object)
                ++removed;
    }
    // The star made `index`-th (from 0).
    StarObject& star(size_t index) { return *stars.at(index); }

    std::vector<std::string> parts{"pickup_star"};
    std::vector<std::unique_ptr<StarObject>> stars;
    std::vector<uint64_t> uris;
    uint32_t removed = 0;
};

} // namespace gametest
