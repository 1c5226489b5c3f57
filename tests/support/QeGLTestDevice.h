// A headless OpenGL device of a given size for the frame tests (EGL surfaceless; llvmpipe here).
// Call through ASSERT_NO_FATAL_FAILURE: a missing context or a failed device stops the test.
#pragma once
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/gl/QeGfxGLBackend.h"

#include <gtest/gtest.h>

namespace qetest {

inline void createGLDevice(qevo::QeIAllocPool& pool, uint32_t width, uint32_t height, qevo::QeGfxBackend** backend,
                           qevo::QeGfxDX11** device)
{
    ASSERT_EQ(qevo::qeGfxCreateGLBackend(nullptr, backend), qevo::QE_OK)
        << "no OpenGL 4.5 context (EGL surfaceless, llvmpipe)";
    qevo::QeGfxDeviceDesc desc;
    qevo::qeGfxDefaultDeviceDesc(&desc);
    desc.width = width;
    desc.height = height;
    *device = new qevo::QeGfxDX11(pool, **backend, desc);
    ASSERT_EQ((*device)->getCreateError(), qevo::QE_OK);
}

} // namespace qetest
