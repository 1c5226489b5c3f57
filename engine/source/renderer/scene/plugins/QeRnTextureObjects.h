// Textures that render-side objects lend to other plug-ins under a handle. An object that makes
// and remakes its texture publishes each one under its handle and withdraws it before the
// texture goes, so a plug-in that looks the handle up at its frame start never binds a texture
// that is gone. Handles are taken on any thread and never repeat; the table itself is the render
// thread's, one per plug-in host, and goes with the renderer.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxObject;

// A new handle: never 0, never one handed out before in this process. Any thread.
uint64_t qeRnNewTextureObjectHandle();

class QeRnTextureObjects {
public:
    static constexpr uint32_t kMaxObjects = 64;

    // Publishes `texture` under `handle`, over the one published before; 22 for a zero handle or
    // a null texture, 28 when the table is full.
    QEerrno publish(uint64_t handle, const QeGfxObject* texture);
    // `texture` goes from under `handle`; nothing when another one (or none) is published there,
    // as when a remade object published its own before the old one went.
    void withdraw(uint64_t handle, const QeGfxObject* texture);
    // The texture published under `handle`; null for none.
    const QeGfxObject* find(uint64_t handle) const;
    uint32_t size() const { return count; }

private:
    struct Entry {
        uint64_t handle;
        const QeGfxObject* texture;
    };
    Entry entries[kMaxObjects] = {};
    uint32_t count = 0;
};

} // namespace qevo
