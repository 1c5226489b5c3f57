/*
 * Creates and destroys the render-side objects of mesh groups and keeps the draw slots they are
 * drawn from. Each object owns a slot, one draw record per mesh and, when the group has registers,
 * a block of instance constants; the records point at that block, so a vectors command changes
 * what all of them see. Slots live in two pools, each a linked list of pages that grows when no
 * slot is free and drops a page once it is empty. A slot counts as taken exactly while its
 * `records` pointer is set, which ties takeSlot, createObject and returnSlot together.
 */
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnForwardLitSlots.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"

#include <cstring>

namespace qevo {

void QeRnMeshGroupObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    // A record no larger than its header gives 0 bytes, which apply drops, instead of wrapping to
    // a huge size.
    const uint32_t bytes = record.size > sizeof(QeRnCommandRecord) ? record.size - uint32_t(sizeof(QeRnCommandRecord)) : 0;
    apply(record.command, payload, bytes);
}

// Copies a run of 16-byte registers into the instance block. The payload is the first register,
// the register count, 8 bytes that are not read here, then the registers; a payload of 80 bytes
// therefore has room for (80 - 16) / 16 = 4 of them. A run that does not fit is dropped whole.
void QeRnMeshGroupObject::apply(uint32_t command, const void* payloadIn, uint32_t bytes)
{
    if (command != QE_RN_MESH_GROUP_VECTORS || bytes < 16)
        return;
    const uint8_t* payload = static_cast<const uint8_t*>(payloadIn);
    uint32_t first, count;
    memcpy(&first, payload, 4);
    memcpy(&count, payload + 4, 4);
    // Neither the poster's count nor its register may reach past the record or the block.
    if (count > (bytes - 16) / 16 || first > instanceBytes / 16 || count > instanceBytes / 16 - first)
        return;
    memcpy(instanceBlock + 16 * first, payload + 16, 16 * count);
    // The slot's sphere follows only a run that starts at the model matrix's register and holds
    // all four of its registers. Without that parameter the register is -1, which no `first` that
    // got past the range check can equal.
    if (int32_t(first) == instanceModelRegister && count >= 4) {
        QeMatrix4 instance;
        memcpy(&instance, payload + 16, 64);
        // Starts from the group's own sphere each time, so successive matrices replace one another
        // and do not accumulate.
        QeSphere sphere = {group->sphere[0], group->sphere[1], group->sphere[2], group->sphere[3]};
        sphere.transform(instance);
        slot->sphere[0] = sphere.x;
        slot->sphere[1] = sphere.y;
        slot->sphere[2] = sphere.z;
        slot->sphere[3] = sphere.radius;
    }
}

QeRnMeshGroupPlugin::QeRnMeshGroupPlugin(QeIAllocPool* pool) : QeRnPlugin(pool)
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    // The plugin becomes a job source only once it is registered as the factory for mesh groups.
    if (host != nullptr && registerWithHost(&QeRenderMeshGroup::typeInfo, this) == QE_OK)
        host->registerSceneJobSource(this);
}

// The items a group would give on its own would duplicate the tree entries that draw it.
void QeRnMeshGroupPlugin::addSceneJobs(const QeRnSceneJobRequest&) {}

QeRnMeshGroupPlugin::~QeRnMeshGroupPlugin()
{
    if (QeRnPluginHost* host = qeRnGetPluginHost())
        host->unregisterSceneJobSource(this);
    unregisterFromHost();
    // Pages go whether or not their slots are in use, and the objects' own memory is not freed
    // here. Objects must be destroyed before the plugin, since destroyObject still writes to the
    // slot.
    for (QeRnDrawSlotPage*& head : pages)
        while (head != nullptr) {
            QeRnDrawSlotPage* next = head->next;
            allocator->deallocate(head);
            head = next;
        }
}

uint32_t QeRnMeshGroupPlugin::getPageCount(uint32_t pool) const
{
    uint32_t n = 0;
    for (const QeRnDrawSlotPage* p = pages[pool & 1]; p != nullptr; p = p->next)
        ++n;
    return n;
}

// Finds the first free slot of the pool, or adds a page. The slot is not reserved by this call: it
// stays free until the caller sets `records`, so a second call before that returns the same slot.
// Null without memory.
QeRnDrawSlot* QeRnMeshGroupPlugin::takeSlot(uint32_t pool)
{
    QeRnDrawSlotPage** link = &pages[pool];
    for (; *link != nullptr; link = &(*link)->next)
        for (QeRnDrawSlot& slot : (*link)->slots)
            if (slot.records == nullptr)
                return &slot;
    QeRnDrawSlotPage* page = static_cast<QeRnDrawSlotPage*>(allocator->allocate(sizeof(QeRnDrawSlotPage), 16));
    if (page == nullptr)
        return nullptr;
    // Zeroed memory makes every slot of the page free and ends the list here. `link` is the tail's
    // `next` by now, so adding the page shifts no slot number of the pages before it.
    memset(static_cast<void*>(page), 0, sizeof(*page));
    *link = page;
    return &page->slots[0];
}

void QeRnMeshGroupPlugin::returnSlot(uint32_t pool, QeRnDrawSlot* slot)
{
    // Clearing the slot frees it, and has to come before the scan below, which would otherwise
    // count it as taken and keep the page.
    memset(static_cast<void*>(slot), 0, sizeof(*slot));
    for (QeRnDrawSlotPage** link = &pages[pool]; *link != nullptr; link = &(*link)->next) {
        QeRnDrawSlotPage* page = *link;
        if (slot < page->slots || slot >= page->slots + QE_RN_DRAW_SLOTS_PER_PAGE)
            continue;
        for (const QeRnDrawSlot& s : page->slots)
            if (s.records != nullptr)
                return;
        *link = page->next;
        // That was the page's last taken slot, so `slot` dangles from here on.
        allocator->deallocate(page);
        return;
    }
}

// Counts through the pool's pages in list order: slot 3 of the second page is
// QE_RN_DRAW_SLOTS_PER_PAGE + 3. A slot in none of the pages gives 0, which is also the number of
// the first slot.
uint32_t QeRnMeshGroupPlugin::slotNumber(uint32_t pool, const QeRnDrawSlot* slot) const
{
    uint32_t base = 0;
    for (const QeRnDrawSlotPage* p = pages[pool]; p != nullptr; p = p->next, base += QE_RN_DRAW_SLOTS_PER_PAGE)
        if (slot >= p->slots && slot < p->slots + QE_RN_DRAW_SLOTS_PER_PAGE)
            return base + uint32_t(slot - p->slots);
    return 0;
}

// Builds the object in two stages. All memory that can make creation fail is taken first, each
// piece only if the one before it was obtained, so one check covers the failures; the object is
// filled in afterwards. Null for a missing payload, allocator or group, for a group without
// meshes, or without memory.
QeRnObject* QeRnMeshGroupPlugin::createObject(const void* payload)
{
    if (payload == nullptr || allocator == nullptr)
        return nullptr;
    QeRnMeshGroupCreate create;
    memcpy(&create, payload, sizeof(create));
    QeRnMeshGroupResource* group = create.group;
    if (group == nullptr || group->meshCount == 0)
        return nullptr;
    const uint32_t pool = create.secondPool != 0 ? 1 : 0;
    QeRnMeshGroupObject* o = qeNewFromPool<QeRnMeshGroupObject>(allocator);
    QeRnDrawSlot* slot = o != nullptr ? takeSlot(pool) : nullptr;
    const uint32_t blockBytes = group->registerCount * 16;
    QeRnDrawRecord* records =
        slot != nullptr ? static_cast<QeRnDrawRecord*>(allocator->allocate(group->meshCount * uint32_t(sizeof(QeRnDrawRecord)), 128))
                        : nullptr;
    uint8_t* block = records != nullptr && blockBytes != 0 ? static_cast<uint8_t*>(allocator->allocate(blockBytes, 128)) : nullptr;
    // A group without registers has no block, and that is not a failure.
    if (records == nullptr || (blockBytes != 0 && block == nullptr)) {
        if (records != nullptr)
            allocator->deallocate(records);
        // If takeSlot had to add a page for this slot, this frees the page again.
        if (slot != nullptr)
            returnSlot(pool, slot);
        qeDeleteFromPool(allocator, o);
        return nullptr;
    }
    if (block != nullptr)
        memset(block, 0, blockBytes);
    o->group = group;
    o->slot = slot;
    o->records = records;
    o->instanceBlock = block;
    o->instanceBytes = blockBytes;
    o->poolIndex = pool;
    const int32_t instanceIndex = group->findParameter("g_instanceModel");
    o->instanceModelRegister = instanceIndex >= 0 ? int32_t(group->getParameterRegister(uint32_t(instanceIndex))) : -1;
    // Writes into the instance block, so it follows the clearing of the block, which would wipe
    // the texture.
    writeSkinPalette(*o, create);
    if (hasForwardLitMesh(*group))
        attachLightBlocks(*o);
    // The untransformed sphere serves until a vectors command brings a model matrix.
    memcpy(slot->sphere, group->sphere, 16);
    slot->meshCount = group->meshCount;
    slot->slotByte = uint8_t(create.slotByte);
    // From here the slot is taken.
    slot->records = records;
    // Needs the pool index, the slot, the instance block and the forward light slot, so it runs
    // after they are set.
    fillDrawRecords(*o, create);
    // Taken last: the failure path above has no reference to give back. destroyObject releases it.
    group->addRef();
    return o;
}

bool QeRnMeshGroupPlugin::hasForwardLitMesh(const QeRnMeshGroupResource& group)
{
    bool forwardLit = false;
    for (uint32_t m = 0; m < group.meshCount; ++m) {
        // A mesh without a material or a material type counts as not forward-lit.
        const QeRnMaterialResource* material = group.meshes[m].material;
        forwardLit = forwardLit || (material != nullptr && material->type != nullptr && material->type->forwardLit != 0);
    }
    return forwardLit;
}

void QeRnMeshGroupPlugin::writeSkinPalette(QeRnMeshGroupObject& o, const QeRnMeshGroupCreate& create)
{
    // A texture-skinned object finds its palette texture in its instance block.
    const int32_t skinIndex = o.group->findParameter("s_skinPalette");
    const QeRnSkinPalette* palette = create.skeleton != nullptr ? &create.skeleton->getPalette() : nullptr;
    if (palette != nullptr && skinIndex >= 0 && create.skeleton->getStyle() == QE_RN_SKINNING_TEXTURE) {
        // Registers are 16 bytes, so register 5 is byte 80. A texture that would reach past the
        // block is not written.
        const uint32_t at = 16 * o.group->getParameterRegister(uint32_t(skinIndex));
        if (at + sizeof(palette->texture) <= o.instanceBytes)
            memcpy(o.instanceBlock + at, &palette->texture, sizeof(palette->texture));
    }
}

void QeRnMeshGroupPlugin::attachLightBlocks(QeRnMeshGroupObject& o)
{
    // Forward-lit meshes share one slot and four light blocks per object.
    o.lightBlocks = static_cast<uint8_t*>(allocator->allocate(64, 16));
    // Without this memory the object is still created, and the slot's light block pointers stay
    // null.
    if (o.lightBlocks != nullptr) {
        memset(o.lightBlocks, 0, 64);
        const uint16_t end = QE_RN_CMD_END_ALT;
        for (uint32_t i = 0; i < 4; ++i) {
            // Each block opens with the end command, so it holds no commands until it is filled.
            memcpy(o.lightBlocks + 16 * i, &end, 2);
            o.slot->lightBlocks[i] = o.lightBlocks + 16 * i;
        }
    }
    o.forwardLightSlot = forwardLitSlots != nullptr ? forwardLitSlots->take() : -1;
}

void QeRnMeshGroupPlugin::fillDrawRecords(QeRnMeshGroupObject& o, const QeRnMeshGroupCreate& create)
{
    QeRnMeshGroupResource* group = o.group;
    const int32_t blendIndex = group->findParameter("g_lodBlendFactor");
    const int32_t skinIndex = group->findParameter("s_skinPalette");
    const QeRnSkinPalette* palette = create.skeleton != nullptr ? &create.skeleton->getPalette() : nullptr;
    for (uint32_t m = 0; m < group->meshCount; ++m) {
        QeRnDrawRecord& r = o.records[m];
        memset(static_cast<void*>(&r), 0, sizeof(r));
        r.ownerKind = QE_RN_DRAW_MESH_GROUP;
        r.drawSlot = slotNumber(o.poolIndex, o.slot);
        const QeRnMaterialResource* lit = group->meshes[m].material;
        // In a group of mixed materials, just the forward-lit meshes carry the object's light
        // slot; the others get -1.
        r.forwardLightSlot = lit != nullptr && lit->type != nullptr && lit->type->forwardLit != 0 ? o.forwardLightSlot : -1;
        r.geometry = group;
        r.meshIndex = m;
        r.instanceBlock = o.instanceBlock;
        r.instanceBytes = o.instanceBytes;
        const QeRnMeshRecord& mesh = group->meshes[m];
        if (mesh.material != nullptr) {
            qeRnFillBindingTable(&r.binding, *mesh.material);
            r.sortWord = qeRnDrawSortWord(mesh.material->type);
        }
        // Points into the group's mesh data without copying it; the object's reference on the
        // group keeps it alive.
        r.ownBlock = mesh.block.data();
        r.ownLength = mesh.block.length();
        r.lodBlendRegister = blendIndex >= 0 ? int32_t(group->getParameterRegister(uint32_t(blendIndex))) : -1;
        // The palette is passed on only if the group has a register for it, and the style below
        // stays 0 without a palette. That check also keeps a null skeleton from being read.
        r.skinPalette = skinIndex >= 0 ? palette : nullptr;
        r.skinRegister = skinIndex >= 0 ? int32_t(group->getParameterRegister(uint32_t(skinIndex))) : -1;
        r.skinStyle = r.skinPalette != nullptr ? create.skeleton->getStyle() : 0;
    }
}

void QeRnMeshGroupPlugin::destroyObject(QeRnObject* object)
{
    if (object == nullptr)
        return;
    QeRnMeshGroupObject* o = static_cast<QeRnMeshGroupObject*>(object);
    if (forwardLitSlots != nullptr)
        forwardLitSlots->giveBack(o->forwardLightSlot);
    if (o->lightBlocks != nullptr)
        allocator->deallocate(o->lightBlocks);
    allocator->deallocate(o->records);
    if (o->instanceBlock != nullptr)
        allocator->deallocate(o->instanceBlock);
    // The draw records that point into the group are already freed, so the group may go with this
    // release.
    o->group->release();
    // Reads the pool index and slot from the object, so it comes before the object is deleted.
    returnSlot(o->poolIndex, o->slot);
    qeDeleteFromPool(allocator, o);
}

} // namespace qevo
