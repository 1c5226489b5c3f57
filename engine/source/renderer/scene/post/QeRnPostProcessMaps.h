// The post-process system's maps and lists, kept out of its header: records by name, the
// region instances in creation order and the bound vertex shaders by vertex shader.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "renderer/scene/post/QeRnPostProcessSystem.h"

namespace qevo {

constexpr uint32_t QE_RN_PP_POSITION_FORMAT = 8; // two floats: a grid vertex

struct QeRnPostProcessBoundShader {
    QeGfxBoundVertexShader* bound;
    uint32_t references;
};

struct QeRnPostProcessSystem::Maps {
    explicit Maps(QeIAllocPool& pool)
        : sources(pool), targets(pool), samplers(pool), programs(pool), boundShaders(pool), instances(pool),
          failedBuilds(pool)
    {
    }
    QeHashMap<const char*, QeRnPostProcessSource*> sources;
    QeHashMap<const char*, QeRnPostProcessTarget*> targets;
    QeHashMap<const char*, QeRnPostProcessSampler*> samplers;
    QeHashMap<const char*, QeRnPostProcessProgram*> programs;
    QeHashMap<QeGfxVertexShader*, QeRnPostProcessBoundShader> boundShaders;
    QeArray<QeRnPostProcessRegionInstance*> instances;
    QeArray<const QeRnPostProcess*> failedBuilds; // built when drawn, without a main program
};

} // namespace qevo
