// The device's last presented frame as a test frame: the output buffer copied into a CPU texture
// of the back buffer's size and read row by row. Render thread only.
#pragma once
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "support/QeFrameCheck.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qetest {

// Reads readBack (width x height, already copied into) row by row; an empty frame when it cannot
// be mapped.
inline Frame readMapped(qevo::QeGfxDX11& device, qevo::QeGfxCPUTexture2D* readBack, uint32_t width, uint32_t height)
{
    Frame frame;
    qevo::QeGfxMappedCPUTexture2D* view = device.map(qevo::QeGfxMapRequestCPUTexture2D{readBack, qevo::QE_GFX_MAP_READ});
    EXPECT_NE(view, nullptr);
    if (view == nullptr)
        return frame;
    frame.width = width;
    frame.height = height;
    frame.bgra.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        memcpy(&frame.bgra[size_t(y) * width * 4], static_cast<uint8_t*>(view->getData()) + size_t(y) * view->getRowPitch(),
               size_t(width) * 4);
    device.unmap(view);
    return frame;
}

// Presents, then reads the frame through readBack (width x height, format 0x8001); an empty
// frame when the texture cannot be mapped.
inline Frame grabFrame(qevo::QeGfxDX11& device, qevo::QeGfxCPUTexture2D* readBack, uint32_t width, uint32_t height)
{
    device.present();
    device.copy(device.getOutputBuffer(), readBack);
    return readMapped(device, readBack, width, height);
}

// The image as it stands now, through a CPU texture of its size made for the one read.
inline Frame readImage(qevo::QeGfxDX11& device, qevo::QeGfxBackBuffer* image)
{
    const uint32_t width = image->getWidth(), height = image->getHeight();
    qevo::QeGfxCPUTexture2D* readBack = device.createCPUTexture2D({0, width, height, 1, 0x8001});
    EXPECT_NE(readBack, nullptr);
    if (readBack == nullptr)
        return Frame();
    device.copy(image, readBack);
    Frame frame = readMapped(device, readBack, width, height);
    device.destroy(readBack);
    return frame;
}

} // namespace qetest
