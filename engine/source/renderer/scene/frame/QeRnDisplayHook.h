// The renderer module's overlay presenter as the renderer sees it: once a frame, when active,
// it begins (before the scenes), then draws the module's overlays (debug drawing's screen layers
// among them) into the back buffer.
#pragma once

namespace qevo {

class QeDebugDraw;
class QeGfxDX11;

class QeRnDisplayHook {
public:
    virtual ~QeRnDisplayHook() {}
    virtual void begin() = 0;
    virtual void drawOwn() = 0; // used by the module itself, never by the renderer
    virtual void draw(QeGfxDX11& device) = 0;
    virtual bool isActive() = 0;
    // The debug drawing played back in begin, whose world layers the scene pass draws; null
    // while debug drawing is off.
    virtual QeDebugDraw* getDebugDraw() { return nullptr; }
};

} // namespace qevo
