/*
 * Sets up live editing of particles from the "Renderer.PFX.LiveEdit" settings and takes it down
 * again. The server is given the target, which is bound to the player, so the player is activated
 * on the particle manager before the server starts. Teardown runs in reverse, server first. If the
 * server cannot start, the object still exists and its createError holds the code.
 */
#include "engine/systems/renderer/modules/QeRendererParticleLiveEdit.h"

#include "base/core/QeConfig.h"

namespace qevo {

// Bounds that keep a mistyped setting from taking the render pool.
static constexpr uint32_t kMaxEmitters = 64;
static constexpr uint32_t kMinMessageBytes = 256;
static constexpr uint32_t kMaxMessageBytes = 1u << 20;

// Without a configuration the settings keep the values their own type gives them.
static QePfxLiveEditSettings readPlayerSettings(const QeConfig* config)
{
    QePfxLiveEditSettings settings;
    if (config != nullptr) {
        config->getSizeInRange("Renderer.PFX.LiveEdit.maxSimpleEmitters", &settings.maxSimpleEmitters, 8, 1, kMaxEmitters);
        config->getSizeInRange("Renderer.PFX.LiveEdit.maxAdvancedEmitters", &settings.maxAdvancedEmitters, 8, 1, kMaxEmitters);
        config->getFloat("Renderer.PFX.LiveEdit.positionX", &settings.position[0], 0.0f);
        config->getFloat("Renderer.PFX.LiveEdit.positionY", &settings.position[1], 0.0f);
        config->getFloat("Renderer.PFX.LiveEdit.positionZ", &settings.position[2], 0.0f);
    }
    return settings;
}

static QePfxLiveEditLinkSettings readLinkSettings(const QeConfig* config)
{
    QePfxLiveEditLinkSettings settings;
    if (config != nullptr) {
        config->getSizeInRange("Renderer.PFX.LiveEdit.messageBufferSize", &settings.messageBufferSize, 16384, kMinMessageBytes,
                               kMaxMessageBytes);
        config->getSize("Renderer.PFX.LiveEdit.maxMsgTypes", &settings.maxMsgTypes, 16);
        config->getSize("Renderer.PFX.LiveEdit.sendBufferSize", &settings.sendBufferSize, 262144);
        config->getSize("Renderer.PFX.LiveEdit.recvBufferSize", &settings.recvBufferSize, 131072);
    }
    return settings;
}

// The pool is dereferenced here, so it must not be null. player is declared before target in the
// class and is therefore built by the time target refers to it.
QeRendererParticleLiveEdit::QeRendererParticleLiveEdit(const QeRendererParticleLiveEditDesc& desc)
    : player(*desc.pool, readPlayerSettings(desc.config)), target(player)
{
    player.activate(desc.particles);
    createError = server.initialise(desc.pool, desc.link, &target, readLinkSettings(desc.config));
}

QeRendererParticleLiveEdit::~QeRendererParticleLiveEdit()
{
    server.shutdown();
    player.deactivate();
}

} // namespace qevo
