// UI records turned into the renderer's scene commands. A UI record names its material and mesh
// only in its binding command, after the scissor and constants, so it is read whole first and the
// renderer's commands are written in the order the interpreter needs: state, then what the
// state's shaders read, then the draw.
#include "engine/systems/services/QeUIRendererRecords.h"

#include "renderer/scene/frame/QeRnVisibleList.h"

#include <cstring>

namespace qevo {

namespace {

bool writeScissor(QeFrameBuffer& out, const QeUIPixelRect& rect)
{
    const int32_t words[4] = {rect.left, rect.top, rect.right, rect.bottom};
    return out.writeRecord(QE_RN_CMD_SCISSOR, words, sizeof words, nullptr, 0);
}

bool writeRegisters(QeFrameBuffer& out, int16_t reg, uint16_t code, const void* data, uint32_t registers)
{
    if (reg < 0)
        return true;
    const uint32_t words[2] = {uint32_t(reg), registers};
    return out.writeRecord(code, words, sizeof words, data, registers * 16u);
}

bool writeConstants(QeFrameBuffer& out, const QeUIRendererMaterial& material, const QeVector4* itemConstants,
                    uint32_t constantBytes, const QeVector4* lightConstants)
{
    const uint8_t* constants = reinterpret_cast<const uint8_t*>(itemConstants);
    for (uint32_t i = 0; i < material.rangeCount && i < QeUIRendererMaterial::kMaxRanges; ++i) {
        const QeUIRendererConstantRange& range = material.ranges[i];
        // A range past the item's block is not the item's: its registers keep what they held.
        if (constants == nullptr || uint32_t(range.offset) + range.registers * 16u > constantBytes)
            continue;
        const uint8_t* data = constants + range.offset;
        if (!writeRegisters(out, range.vertexRegister, QE_RN_CMD_VS_INLINE, data, range.registers) ||
            !writeRegisters(out, range.pixelRegister, QE_RN_CMD_PS_INLINE, data, range.registers))
            return false;
    }
    if (lightConstants == nullptr)
        return true;
    return writeRegisters(out, material.lightVertexRegister, QE_RN_CMD_VS_INLINE, lightConstants,
                          kQeUILightRegisters) &&
           writeRegisters(out, material.lightPixelRegister, QE_RN_CMD_PS_INLINE, lightConstants,
                          kQeUILightRegisters);
}

bool drawable(const QeUIRendererMesh* mesh)
{
    return mesh != nullptr && mesh->vertices != nullptr && mesh->primitiveCount != 0;
}

bool writeDraw(QeFrameBuffer& out, const QeUIRendererMesh& mesh, uint32_t topology)
{
    uint8_t vertexWords[12 + sizeof(void*)] = {};
    const uint32_t slotStride = mesh.stride << 8;
    memcpy(vertexWords, &slotStride, 4);
    memcpy(vertexWords + 12, &mesh.vertices, sizeof(void*));
    if (!out.writeRecord(QE_RN_CMD_VERTEX_BUFFER, vertexWords, sizeof vertexWords, nullptr, 0) ||
        !out.writeRecord(QE_RN_CMD_PRIMITIVE_TYPE, &topology, 4, nullptr, 0))
        return false;
    if (mesh.indices == nullptr) {
        const uint32_t draw[2] = {0, mesh.primitiveCount};
        return out.writeRecord(QE_RN_CMD_DRAW, draw, sizeof draw, nullptr, 0);
    }
    const uint32_t draw[3] = {0, mesh.primitiveCount, 0};
    return out.writeRecord(QE_RN_CMD_INDEX_BUFFER, &mesh.indices, sizeof(void*), nullptr, 0) &&
           out.writeRecord(QE_RN_CMD_DRAW_INDEXED, draw, sizeof draw, nullptr, 0);
}

// A glyph run's glyphs, each with its own constants and mesh; glyphs whose mesh is not made yet
// are left out. False when none is drawn or there is no room.
bool writeGlyphDraws(QeFrameBuffer& out, const QeUIRendererMaterial& material, const QeUIDrawRecord& record)
{
    const QeUIDrawItem* glyphs = static_cast<const QeUIDrawItem*>(record.mesh);
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < record.glyphCount; ++i) {
        const QeUIDrawItem& glyph = glyphs[i];
        const auto* mesh = static_cast<const QeUIRendererMesh*>(glyph.drawInfo != nullptr ? glyph.drawInfo->mesh : nullptr);
        if (!drawable(mesh))
            continue;
        const QeVector4* constants = glyph.constants;
        if (!writeConstants(out, material, constants, constants != nullptr ? glyph.constantsSize : 0u,
                            record.lightConstants) ||
            !writeDraw(out, *mesh, record.topology))
            return false;
        ++drawn;
    }
    return drawn != 0;
}

} // namespace

bool qeUIWriteRendererCommands(const uint8_t* record, uint32_t bytes, QeFrameBuffer& out)
{
    QeUIDrawRecord read;
    QeUIPixelRect restore{0, 0, 0, 0};
    if (!qeUIReadDrawRecord(record, bytes, &read, &restore) || read.bindings == nullptr || read.mesh == nullptr)
        return false;
    const QeUIRendererMaterial& material = *static_cast<const QeUIRendererMaterial*>(read.bindings);
    const bool glyphs = read.form == kQeUIRecordGlyphsForm;
    const auto* mesh = glyphs ? nullptr : static_cast<const QeUIRendererMesh*>(read.mesh);
    if (material.stateBlock == nullptr || material.stageId != read.stageId || (!glyphs && !drawable(mesh)))
        return false;
    const uint32_t before = out.used;
    uint8_t stateWords[sizeof(void*) + 4];
    memcpy(stateWords, &material.stateBlock, sizeof(void*));
    memcpy(stateWords + sizeof(void*), &material.stateBytes, 4);
    const bool written = out.writeRecord(QE_RN_CMD_STATE_BLOCK_A, stateWords, sizeof stateWords, nullptr, 0) &&
                         writeScissor(out, read.scissor) &&
                         (glyphs ? writeGlyphDraws(out, material, read)
                                 : writeConstants(out, material, read.constants, read.constantBytes,
                                                  read.lightConstants) &&
                                       writeDraw(out, *mesh, read.topology)) &&
                         ((read.flags & kQeUIRecordRestores) == 0 || writeScissor(out, restore)) &&
                         out.writeRecord(QE_RN_CMD_END, nullptr, 0, nullptr, 0);
    if (!written)
        out.used = before;
    return written;
}

QeUIRendererPassSink::QeUIRendererPassSink(const QeFrameBuffer& sceneDrawCalls, QeRnVisibleList& visible)
    : list(visible)
{
    drawCalls.shareFrom(sceneDrawCalls);
}

void QeUIRendererPassSink::take(const QeUIScenePass&, const QeUIDrawSlot* slots, uint32_t count)
{
    // A glyph run's commands may take many times an item's: too many for a worker's stack.
    alignas(16) static thread_local uint8_t bytes[kQeUIRendererRecordBytes];
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        QeFrameBuffer commands;
        commands.setRange(bytes, sizeof bytes);
        if (!qeUIWriteRendererCommands(slots[i].record, slots[i].recordBytes, commands))
            continue;
        // Appends keep to 16 bytes so the inline constants stay aligned in the scene's buffer.
        const uint8_t* at = static_cast<const uint8_t*>(drawCalls.appendAtomic(bytes, (commands.used + 15u) & ~15u));
        if (at == nullptr)
            continue;
        QeRnVisibleItem* item = list.reserve();
        if (item == nullptr)
            break;
        item->key = slots[i].sortKey;
        item->commandOffset = uint32_t(at - drawCalls.base);
        item->commandBytes = commands.used;
        ++taken;
    }
    listed.fetch_add(taken, std::memory_order_relaxed);
    dropped.fetch_add(count - taken, std::memory_order_relaxed);
}

} // namespace qevo
