// Which renderer a game-made render plugin joined. A plugin is made in the main loop's
// synchronise step once a renderer is published with a device, and is made again when the
// published renderer or its device changes. A plugin whose renderer has gone (shut down, its host
// no longer published) must not destroy anything on the device that went with it.
#pragma once
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace qevo {
class QeGfxDX11;
} // namespace qevo

namespace game {

struct RenderPluginSlot {
    qevo::QeRnPluginHost* host = nullptr; // the host the plugin registered with
    qevo::QeGfxDX11* device = nullptr;    // the device its buffers live on

    // True when a plugin made for the slot's renderer no longer fits the published one.
    bool isStale(qevo::QeGfxDX11* current) const { return host != qevo::qeRnGetPluginHost() || device != current; }
    // True when the renderer the plugin joined is no longer published.
    bool isRendererGone() const { return host != qevo::qeRnGetPluginHost(); }
    // True when a plugin can be made now.
    static bool canJoin(qevo::QeGfxDX11* current) { return qevo::qeRnGetPluginHost() != nullptr && current != nullptr; }
};

} // namespace game
