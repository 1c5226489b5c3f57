// The graphics device that the window owns. Only the settings the engine application hands
// over exist so far.
#pragma once
#include <cstdint>

namespace qevo {

class QeGfxDX11 {
public:
    QeGfxDX11() : brightness(0) {}
    void setBrightness(uint32_t value) { brightness = value; }
    uint32_t getBrightness() const { return brightness; }

private:
    uint32_t brightness; // as the display options send it
};

} // namespace qevo
