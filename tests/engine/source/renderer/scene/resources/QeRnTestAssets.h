// Renderer asset images for tests: headers written field by field, little-endian, and a fixture
// with the resource manager, its buffer factories and a load heap over the null device.
#pragma once
#include "base/core/memory/QeMemoryHeap.h"
#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/scene/resources/QeRnGfxBufferResources.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qetest {

struct AssetBytes {
    std::vector<uint8_t> bytes;
    AssetBytes& code(const char* c)
    {
        bytes.insert(bytes.end(), c, c + 4);
        return *this;
    }
    AssetBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    AssetBytes& u16(uint32_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    AssetBytes& f32(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        return u32(v);
    }
    AssetBytes& text(const std::string& s, size_t width)
    {
        std::string padded = s;
        padded.resize(width, '\0');
        bytes.insert(bytes.end(), padded.begin(), padded.end());
        return *this;
    }
    AssetBytes& raw(const std::vector<uint8_t>& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    AssetBytes& u8s(std::initializer_list<uint8_t> values)
    {
        bytes.insert(bytes.end(), values.begin(), values.end());
        return *this;
    }
    AssetBytes& pad(size_t n)
    {
        bytes.resize(bytes.size() + n, 0);
        return *this;
    }
    qevo::QeRnHeader header() const { return qevo::QeRnHeader{bytes.data(), uint32_t(bytes.size())}; }
};

// A staging heap over memory aligned like the engine's staging heaps.
struct StagingHeap {
    explicit StagingHeap(uint32_t bytes)
        : memory(std::aligned_alloc(0x20000, bytes)),
          heap(memory, bytes, qevo::QeHeapDesc(qevo::QeAllocDesc("ZIR_AVEDUROZ_ERUVUZA"), 32))
    {
    }
    ~StagingHeap() { std::free(memory); }
    void* memory;
    qevo::QeMemoryHeap heap;
};

class RnResourceTest : public GfxDeviceTest {
protected:
    RnResourceTest()
        : staging(4u << 20), manager(pool, pool, staging.heap, *device, nullptr), buffers(manager, pool, nullptr)
    {
        EXPECT_EQ(manager.getCreateError(), qevo::QE_OK);
        EXPECT_EQ(buffers.getCreateError(), qevo::QE_OK);
    }
    ~RnResourceTest() override { manager.releaseAll(); }

    // Reads `data` into a fresh load block and creates the asset from it: the manager's code.
    qevo::QEerrno load(const AssetBytes& header, const std::vector<uint8_t>& data, uint64_t id)
    {
        void* block = nullptr;
        if (!data.empty()) {
            block = manager.allocateLoadBlock(uint32_t(data.size()), 16);
            if (block == nullptr)
                return qevo::QE_ENOMEM;
            memcpy(block, data.data(), data.size());
        }
        qevo::QEerrno err = manager.create(block, uint32_t(data.size()), header.header(), id, nullptr, true);
        if (err != qevo::QE_OK && block != nullptr)
            manager.freeLoadBlock(block); // what the asset side does with a block nobody took
        return err;
    }

    StagingHeap staging;
    qevo::QeRnResourceFactories manager;
    qevo::QeRnGfxBufferResources buffers;
};

} // namespace qetest
