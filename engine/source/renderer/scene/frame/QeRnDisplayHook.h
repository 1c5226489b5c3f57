// The renderer module's overlay presenter as the renderer sees it: once a frame, when active,
// it begins, then draws the module's overlays (debug drawing among them) into the back buffer.
#pragma once

namespace qevo {

class QeGfxDX11;

class QeRnDisplayHook {
public:
    virtual ~QeRnDisplayHook() {}
    virtual void begin() = 0;
    virtual void drawOwn() = 0; // used by the module itself, never by the renderer
    virtual void draw(QeGfxDX11& device) = 0;
    virtual bool isActive() = 0;
};

} // namespace qevo
