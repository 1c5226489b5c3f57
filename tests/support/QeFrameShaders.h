// The frame fixture's shaders on a device: clip-space positions with a colour and a texture
// coordinate (ten floats a vertex), a colour pixel shader tinted by register 0 and a textured
// one, read from <build>/test_shaders/. Render thread only.
#pragma once
#include "renderer/device/gfx/QeGfxDX11.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qetest {

struct FrameVertex {
    float x, y, z, w;
    float r, g, b, a;
    float u, v;
};

struct FrameShaders {
    // False when a shader file is missing or the device refuses an object.
    bool create(qevo::QeGfxDX11& device, const std::string& binaryDir)
    {
        const std::vector<uint8_t> vsCode = read(binaryDir, "frame.vs.qsh");
        const std::vector<uint8_t> colourCode = read(binaryDir, "frame_colour.ps.qsh");
        const std::vector<uint8_t> textureCode = read(binaryDir, "frame_texture.ps.qsh");
        if (vsCode.empty() || colourCode.empty() || textureCode.empty())
            return false;
        vs = device.createVertexShader(vsCode.data(), uint32_t(vsCode.size()));
        colourPs = device.createPixelShader(colourCode.data(), uint32_t(colourCode.size()));
        texturePs = device.createPixelShader(textureCode.data(), uint32_t(textureCode.size()));
        if (vs == nullptr)
            return false;
        const qevo::QeGfxVertexElement elements[] = {{0, 1, 0, 10, 0, 1}, {0, 6, 0, 10, 16, 1}, {0, 5, 0, 8, 32, 1}};
        layout = device.createVertexLayout(elements, 3, vs);
        bound = layout != nullptr ? device.createBoundVertexShader(vs, layout) : nullptr;
        return colourPs && texturePs && layout && bound;
    }
    void destroy(qevo::QeGfxDX11& device)
    {
        if (bound) device.destroy(bound);
        if (layout) device.destroy(layout);
        if (texturePs) device.destroy(texturePs);
        if (colourPs) device.destroy(colourPs);
        if (vs) device.destroy(vs);
        *this = FrameShaders();
    }

    qevo::QeGfxVertexShader* vs = nullptr;
    qevo::QeGfxPixelShader* colourPs = nullptr;
    qevo::QeGfxPixelShader* texturePs = nullptr;
    qevo::QeGfxVertexLayout* layout = nullptr;
    qevo::QeGfxBoundVertexShader* bound = nullptr;

private:
    static std::vector<uint8_t> read(const std::string& dir, const char* name)
    {
        std::ifstream in(dir + "/test_shaders/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace qetest
