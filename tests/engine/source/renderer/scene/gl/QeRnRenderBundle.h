// What the GL frame checks of models share: the built "render" bundle loaded on a test device
// through the renderer's asset factory, with the resource manager, its buffer and placeholder
// factories, the materials and their pass table; and the camera the checks look through.
// Construct, load() under ASSERT_NO_FATAL_FAILURE, and unload() before the device goes.
#pragma once
#include "base/core/hashing/QeMd5.h"
#include "base/core/maths/QeVector.h"
#include "engine/source/architecture/low_level/assets/QeLooseBundleRig.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/resources/QeRendererAssetBuffer.h"
#include "renderer/scene/resources/QeRnGfxBufferResources.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <gtest/gtest.h>

#include <string>

namespace qetest {

// The id of an asset of the render bundle.
inline uint64_t renderAssetId(const char* asset)
{
    return qevo::qeMd5Hash64((std::string("iaid://ixo_package/render/") + asset).c_str());
}

// Row-vector perspective looking down +z from the origin: x/z, y/z x 16/9, depth 1 to 1000.
inline qevo::QeMatrix4 frameProjection()
{
    const float n = 1.0f, f = 1000.0f;
    qevo::QeMatrix4 m = {};
    m.row[0].x = 1.0f;
    m.row[1].y = 16.0f / 9.0f;
    m.row[2].z = f / (f - n);
    m.row[2].w = 1.0f;
    m.row[3].z = -n * f / (f - n);
    return m;
}

struct RnRenderBundle {
    RnRenderBundle(qevo::QeIAllocPool& pool, qevo::QeGfxDX11& device)
        : pool(pool), staging(4u << 20), resources(pool, pool, staging.heap, device, nullptr),
          buffers(resources, pool, nullptr), dummies(addDummies(resources, pool, &dummiesError)),
          materials(resources,
                    qevo::QeRnMaterialEnvironment{&pool, &pool, &passes, nullptr, nullptr, nullptr, nullptr}),
          factory(pool, resources, nullptr), rig("rndr", &factory)
    {
    }

    void load()
    {
        ASSERT_EQ(resources.getCreateError(), qevo::QE_OK);
        ASSERT_EQ(dummiesError, qevo::QE_OK);
        ASSERT_EQ(factory.registerAssetTypes(rig.assets), qevo::QE_OK);
        rig.start();
        loadRequest = rig.loader->requestLoad("render");
        ASSERT_EQ(rig.wait(loadRequest), qevo::QE_OK);
    }

    // Gives the bundle back, then the resources and factories.
    void unload()
    {
        unloadRequest = rig.loader->requestUnload("render");
        rig.bundleSection->update();
        resources.releaseAll();
        rig.finish();
        factory.unregisterAssetTypes(rig.assets);
        EXPECT_EQ(resources.unregisterFactory(dummies), qevo::QE_OK);
        qevo::qeRnDestroyResourceFactory(pool, dummies);
    }

    qevo::QeIAllocPool& pool;
    StagingHeap staging;
    qevo::QeRnResourceFactories resources;
    qevo::QeRnGfxBufferResources buffers;
    qevo::QEerrno dummiesError = qevo::QE_OK;
    qevo::QeRnResourceFactory* dummies;
    qevo::QeRnPassTable passes;
    qevo::QeRnMaterialResources materials;
    qevo::QeRendererAssetBufferFactory factory;
    LooseBundleRig rig;
    qevo::QeBundleRequestRef loadRequest;
    qevo::QeBundleRequestRef unloadRequest;

private:
    // Made and registered in the member list, so that it is in place before the materials are.
    static qevo::QeRnResourceFactory* addDummies(qevo::QeRnResourceFactories& resources, qevo::QeIAllocPool& pool,
                                                qevo::QEerrno* error)
    {
        qevo::QeRnResourceFactory* made = qevo::qeRnCreateDummyFactory(pool, nullptr);
        *error = resources.registerFactory(made);
        return made;
    }
};

} // namespace qetest
