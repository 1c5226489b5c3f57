// Particle live-edit requests from untrusted bytes: the first byte picks one of the ten request
// types, the rest is its payload, answered by the live-edit server through the renderer's player
// over a particle manager on the null device. Before each input the prototype is made again with
// a simple and an advanced emitter, so that edits reach the editors' value readers. The link is
// never started: replies stay queued and are dropped after every input.
#include "engine/systems/debug/QePfxLiveEditManager.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/renderer/modules/QePfxLiveEditPlayerTarget.h"
#include "renderer/scene/particles/QePfxLiveEditPlayer.h"
#include "renderer/scene/particles/QeRnParticleManager.h"

#include "QeFuzzCHeapPool.h"
#include "QeFuzzRenderRig.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

namespace {

const char* const kRequestTypes[] = {"q.pfx.play",     "q.pfx.stop",    "q.pfx.syncEffe", "q.pfx.syncEmit",
                                     "q.pfx.syncProt", "q.pfx.newEmit", "q.pfx.delEmit",  "q.pfx.swapComp",
                                     "q.pfx.enable",   "q.pfx.qStatus"};
const int32_t kEffect = 0x1234;

struct Rig {
    qefuzz::RenderRig render;
    qefuzz::RenderDevice gpu{render};
    QeRnPassTable passes;
    QeRnSceneIdTable sceneIds;
    QeRnParticleManagerDesc desc{&render.heap, &gpu.manager, &passes, &sceneIds, nullptr, nullptr, false, nullptr, nullptr};
    QeRnParticleManager particles{desc};
    qefuzz::CHeapPool pool;
    DnetCore link{&pool, 4u, 1u, 16384u, 16384u};
    QePfxLiveEditPlayer player{pool, QePfxLiveEditSettings()};
    QePfxLiveEditPlayerTarget target{player};
    QePfxLiveEditManager server;
    Rig()
    {
        player.activate(&particles);
        server.initialise(&pool, &link, &target, QePfxLiveEditLinkSettings());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + QePfxLiveEditLinkSettings().messageBufferSize)
        return 0;
    static Rig rig;
    rig.player.createPrototype(kEffect);
    rig.player.createPrototypeEmitter(kEffect, 0, QE_PFX_EMITTER_SIMPLE);
    rig.player.createPrototypeEmitter(kEffect, 1, QE_PFX_EMITTER_ADVANCED);
    const char* type = kRequestTypes[data[0] % (sizeof(kRequestTypes) / sizeof(kRequestTypes[0]))];
    rig.server.answerRequest(DnetMessageTag::make(type, "fuzz"), data + 1, uint32_t(size - 1));
    rig.particles.update(0.1f);
    rig.server.getHandler()->clearQueues();
    return 0;
}
