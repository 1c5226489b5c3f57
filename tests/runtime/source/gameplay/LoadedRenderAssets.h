// A fixture of the renderer's resource factories over the null device that loads built render
// assets as a bundle lists them (header, then data), with a proxy manager that finds what they
// loaded: model components made in it draw on the loaded models.
#pragma once
#include "base/core/hashing/QeMd5.h"
#include "engine/source/engine/systems/world/rendering/QeRenderComponentTestSupport.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qetest {

class LoadedRenderAssets : public RnResourceTest {
protected:
    class Proxies : public QeRecordingProxyManager {
    public:
        explicit Proxies(qevo::QeRnResourceFactories& loaded) : loaded(loaded) {}
        qevo::QeRnResource* findResource(uint64_t id) override { return loaded.findResource(id); }
        qevo::QeRnResourceFactories& loaded;
    };

    LoadedRenderAssets()
        : resources(manager, qevo::QeRnMaterialEnvironment{&pool, &pool, &passes, nullptr, nullptr, nullptr, nullptr}),
          proxies(manager)
    {
        EXPECT_EQ(resources.getCreateError(), qevo::QE_OK);
        models.pool = &pool;
    }
    ~LoadedRenderAssets() override { manager.releaseAll(); }

    // One asset under the id of its name, from its header and (when it has one) data bytes.
    void loadAsset(const std::string& uri, const std::vector<uint8_t>& header, const std::vector<uint8_t>& data)
    {
        AssetBytes bytes;
        bytes.bytes = header;
        ASSERT_FALSE(bytes.bytes.empty()) << uri;
        ASSERT_EQ(load(bytes, data, qevo::qeMd5Hash64(uri.c_str())), qevo::QE_OK) << uri;
    }
    // An asset qe_assetc built under the build's data folder: "render/<name>.<kind>".
    void loadBuilt(const std::string& asset, bool hasData)
    {
        const std::string folder = binaryDir() + "/data/";
        loadAsset("iaid://ixo_package/" + asset, readBytes(folder + asset + ".hdr"),
                  hasData ? readBytes(folder + asset + ".dat") : std::vector<uint8_t>());
    }
    // The pickups' and the hat's models as the "pickup_models" bundle lists them.
    void loadPickupModels()
    {
        for (const char* type : {"cylinder", "button", "sphere", "star"})
            ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/env_pickup_") + type + ".ty", false));
        ASSERT_NO_FATAL_FAILURE(loadBuilt("render/pickup_glow.tx", true));
        const char* const meshes[] = {"cylinder", "button", "sphere", "star"};
        for (const char* m : meshes) {
            ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/pickup_") + m + ".ib", true));
            ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/pickup_") + m + ".vb", true));
        }
        for (const char* kind : {".mt", ".mh"})
            for (const char* m : meshes)
                ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/pickup_") + m + kind, false));
        for (const char* m : {"button", "float", "team", "star", "star_timetrial"})
            ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/pickup_") + m + ".md", false));
        for (const char* kind : {".ib", ".vb"})
            ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/hat") + kind, true));
        for (const char* kind : {".mt", ".mh", ".md"})
            ASSERT_NO_FATAL_FAILURE(loadBuilt(std::string("render/hat") + kind, false));
    }
    // The pose's local transform of part `part` of `model`; null without a pose.
    static const qevo::QeTransform* partPlace(qevo::QeModelComponent& model, int32_t part)
    {
        auto* poses = static_cast<qevo::QeIPoseContainer*>(model.queryInterface(&qevo::QeIPoseContainer::typeInfo));
        const qevo::QeRnSkeletonPose* pose = poses != nullptr ? poses->getPose() : nullptr;
        return pose != nullptr && part >= 0 && uint32_t(part) < pose->getBoneCount() ? &pose->local[part] : nullptr;
    }
    // Initialises `model` (not from the factory) on the loaded model named `uri`.
    void makeModel(qevo::QeModelComponent& model, const std::string& uri)
    {
        model.factory = &models;
        QeComponentProps props(pool);
        props.setU64("uri", qevo::qeMd5Hash64(uri.c_str()));
        qeNameComponent(model);
        QeTableResolver resolver;
        ASSERT_EQ(model.initialise(props.context, resolver), qevo::QE_OK);
        ASSERT_NE(model.getNewModel(), nullptr);
        ASSERT_NE(model.getNewModel()->getModel(), nullptr) << uri << " is loaded";
    }

    qevo::QeRnPassTable passes;
    qevo::QeRnMaterialResources resources;
    Proxies proxies;
    qevo::QeModelComponentFactory models;
};

} // namespace qetest
