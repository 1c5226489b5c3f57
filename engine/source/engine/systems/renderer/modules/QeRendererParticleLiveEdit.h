// The particle editor's link on the renderer's side: the player over the renderer's particle
// manager, the live-edit server on the tool link and the target joining the two, made together
// once the renderer has its particle manager and a tool link exists, and gone before the particle
// manager. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/debug/QePfxLiveEditManager.h"
#include "engine/systems/renderer/modules/QePfxLiveEditPlayerTarget.h"
#include "renderer/scene/particles/QePfxLiveEditPlayer.h"

namespace qevo {

class DnetCore;
class QeConfig;
class QeIAllocPool;
class QeRnParticleManager;

struct QeRendererParticleLiveEditDesc {
    QeIAllocPool* pool;                // the server's buffers, handler and the player's edits
    const QeConfig* config;            // "Renderer.PFX.LiveEdit.*"; null: the defaults
    DnetCore* link;                    // not owned
    QeRnParticleManager* particles;    // not owned; outlives this
};

class QeRendererParticleLiveEdit {
public:
    explicit QeRendererParticleLiveEdit(const QeRendererParticleLiveEditDesc& desc);
    ~QeRendererParticleLiveEdit(); // the server goes first, then the player's edits
    QeRendererParticleLiveEdit(const QeRendererParticleLiveEdit&) = delete;
    QeRendererParticleLiveEdit& operator=(const QeRendererParticleLiveEdit&) = delete;

    // The server's set-up code (0, or 12 when its buffers or handler could not be had).
    QEerrno getCreateError() const { return createError; }
    void update() { server.update(); } // once per render frame
    QePfxLiveEditPlayer& getPlayer() { return player; }

private:
    QePfxLiveEditPlayer player;
    QePfxLiveEditPlayerTarget target;
    QePfxLiveEditManager server;
    QEerrno createError = QE_OK;
};

} // namespace qevo
