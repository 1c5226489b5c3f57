// Visible items for the submission path over a device's own objects: state blocks binding the
// shaders, vertex stream and primitive type (shared by runs of items), and per item its own
// pixel constants and a draw. Chunks of the sorted items are drawn with qeRnDrawChunk, either
// each on a deferred context and executed in order, or all on the immediate context.
#pragma once
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnSubmission.h"
#include "renderer/scene/frame/QeRnVisibleList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qetest {

struct SubmissionObjects {
    qevo::QeGfxBoundVertexShader* vertexShader = nullptr;
    qevo::QeGfxPixelShader* pixelShaders[2] = {};
    qevo::QeGfxVertexBuffer* vertices = nullptr;
    uint32_t stride = 0;
};

struct SubmissionItem {
    uint64_t key;
    uint32_t startVertex; // two triangles from here
    float tint[4];
};

class SubmissionWorkload {
public:
    // `blockCount` state blocks; item i uses block (i * blockCount / items.size()), so runs of
    // items share one. Items are stored in key order.
    void build(const SubmissionObjects& objects, std::vector<SubmissionItem> items, uint32_t blockCount)
    {
        std::sort(items.begin(), items.end(), [](const SubmissionItem& a, const SubmissionItem& b) { return a.key < b.key; });
        blockCount = blockCount == 0 ? 1 : blockCount;
        blocks.assign(size_t(blockCount) * BLOCK_BYTES, 0);
        blockBytes.assign(blockCount, 0);
        for (uint32_t b = 0; b < blockCount; ++b) {
            qevo::QeFrameBuffer out;
            out.setRange(&blocks[size_t(b) * BLOCK_BYTES], BLOCK_BYTES);
            out.writeRecord(qevo::QE_RN_CMD_VERTEX_SHADER, &objects.vertexShader, sizeof(void*), nullptr, 0);
            out.writeRecord(qevo::QE_RN_CMD_PIXEL_SHADER, &objects.pixelShaders[b % 2], sizeof(void*), nullptr, 0);
            uint8_t stream[12 + sizeof(void*)] = {};
            const uint32_t slotStride = objects.stride << 8;
            memcpy(stream, &slotStride, 4);
            memcpy(stream + 12, &objects.vertices, sizeof(void*));
            out.writeRecord(qevo::QE_RN_CMD_VERTEX_BUFFER, stream, sizeof(stream), nullptr, 0);
            const uint32_t triangles = 4;
            out.writeRecord(qevo::QE_RN_CMD_PRIMITIVE_TYPE, &triangles, 4, nullptr, 0);
            out.writeRecord(qevo::QE_RN_CMD_END, nullptr, 0, nullptr, 0);
            blockBytes[b] = out.used;
        }
        drawCallBytes.assign(items.size() * qevo::QeRnCommandBuilder::CAPACITY + 16, 0);
        drawCalls.setRange(alignedStart(drawCallBytes), uint32_t(items.size()) * qevo::QeRnCommandBuilder::CAPACITY);
        visible.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            const SubmissionItem& item = items[i];
            const uint32_t b = uint32_t(i * blockCount / items.size());
            qevo::QeRnCommandBuilder builder;
            uint8_t block[sizeof(void*) + 4];
            const uint8_t* at = &blocks[size_t(b) * BLOCK_BYTES];
            memcpy(block, &at, sizeof(void*));
            memcpy(block + sizeof(void*), &blockBytes[b], 4);
            builder.write(qevo::QE_RN_CMD_STATE_BLOCK_A, block, sizeof(block));
            const uint32_t constants[2] = {0, 1}; // register 0, one register
            builder.write(qevo::QE_RN_CMD_PS_INLINE, constants, 8, item.tint, 16);
            const uint32_t draw[2] = {item.startVertex, 2};
            builder.write(qevo::QE_RN_CMD_DRAW, draw, 8);
            qevo::QeRnVisibleItem v = {item.key, 0, 0};
            builder.commit(drawCalls, &v.commandOffset, &v.commandBytes);
            visible.push_back(v);
        }
    }

    // The items cut into `count` chunks in order, each drawn as a draw job would.
    qevo::QeRnDrawJobParams chunk(uint32_t index, uint32_t count, qevo::QeGfxContext* context,
                                  qevo::QeGfxDeferredContext* deferred, qevo::QeGfxRenderTargetSetup* setup) const
    {
        const uint32_t total = uint32_t(visible.size());
        const uint32_t first = uint32_t(uint64_t(total) * index / count);
        const uint32_t last = uint32_t(uint64_t(total) * (index + 1) / count);
        qevo::QeRnDrawJobParams p = {};
        p.context = context;
        p.deferred = deferred;
        p.targetSetup = setup;
        p.items = visible.data() + first;
        p.itemCount = last - first;
        p.drawCalls = drawCalls.base;
        p.drawCallBytes = drawCalls.capacity;
        return p;
    }

    std::vector<qevo::QeRnVisibleItem> visible;

private:
    static constexpr uint32_t BLOCK_BYTES = 256;
    static uint8_t* alignedStart(std::vector<uint8_t>& bytes)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(bytes.data());
        return bytes.data() + ((16 - at % 16) % 16);
    }

    std::vector<uint8_t> blocks;
    std::vector<uint32_t> blockBytes;
    std::vector<uint8_t> drawCallBytes;
    qevo::QeFrameBuffer drawCalls;
};

} // namespace qetest
