// Test fixture of the graphics device over the null backend: the backend's call log collected
// as lines, the device on a counting test pool, and the test shaders built by qe_shaderc.
#pragma once
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qetest {

class GfxDeviceTest : public ::testing::Test {
protected:
    GfxDeviceTest()
    {
        backend.setLogSink(&GfxDeviceTest::collect, &log);
        qevo::QeGfxDeviceDesc desc;
        qevo::qeGfxDefaultDeviceDesc(&desc);
        desc.poolSizes[1] = 4; // a few Texture2D blocks, so creations also pass to the allocator
        device = new qevo::QeGfxDX11(pool, backend, desc);
    }
    ~GfxDeviceTest() override
    {
        delete device;
        EXPECT_EQ(pool.getLiveCount(), 0) << "device memory left behind";
        EXPECT_EQ(backend.getLiveReferences(), 0) << "native objects left behind";
    }

    static void collect(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

    // Lines logged since the last take, emptied.
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        lines.swap(log);
        return lines;
    }
    // True when a logged line starts with `prefix`.
    bool logged(const std::string& prefix) const
    {
        for (const std::string& line : log)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    std::vector<uint8_t> shaderBytes(const char* name) const
    {
        return readBytes(qetest::binaryDir() + "/test_shaders/" + name);
    }

    QeTestPool pool;
    qevo::QeGfxNullBackend backend;
    std::vector<std::string> log;
    qevo::QeGfxDX11* device = nullptr;
};

} // namespace qetest
