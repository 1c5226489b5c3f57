/*
 * Turns a material's bytes into a resource whose draw commands are recorded ahead of time. Loading
 * checks the entries, fills the name, vector and texture tables, derives from them a program per
 * technique that maps table indices to shader registers, and replays each program into a command
 * block. The steps depend on each other in that order, and the material is registered only once
 * its blocks exist. Programs hold indices and registers but no values, so an edited vector needs
 * only a new replay, not a new program.
 */
#include "renderer/scene/materials/QeRnMaterial.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeRnMaterialResource::typeInfo("RnMaterialRes", "QeRnMaterialResource",
                                                      &QeRnResource::typeInfo);

namespace {

const uint32_t kHeaderBytes = 16;
// An entry has its kind at byte 0, its name from byte 1 and its value from byte 32: four floats
// for a vector, or a texture id followed by sampler settings from byte 40.
const uint32_t kEntryBytes = 48;
const uint32_t kMaxIndex = 0x3FFF; // bits 2-15 of a program word

struct Candidate {
    uint32_t reg;
    uint32_t index;
};

// The entries one technique's stage knows, by register; returns how many.
uint32_t collect(const QeRnMaterialResource& m, const QeRnMaterialPass& pass, uint32_t kind, Candidate* out)
{
    uint32_t n = 0;
    // A pass may lack a pixel shader. This has to come before the loops, which use the pointer
    // untested.
    if ((kind == QE_RN_PROGRAM_PS_CONSTANTS || kind == QE_RN_PROGRAM_PS_TEXTURES) && pass.pixelShader == nullptr)
        return 0;
    if (kind == QE_RN_PROGRAM_VS_CONSTANTS || kind == QE_RN_PROGRAM_PS_CONSTANTS) {
        for (uint32_t v = 0; v < m.vectorCount; ++v) {
            const char* name = m.vectorNames[v].name;
            const int32_t reg = kind == QE_RN_PROGRAM_VS_CONSTANTS ? pass.vertexShader->getConstantRegister(name)
                                                                   : pass.pixelShader->getConstantRegister(name);
            // A negative register means that the shader does not know the name, so the entry takes
            // no part in this stage.
            if (reg >= 0)
                out[n++] = {uint32_t(reg), v};
        }
    } else {
        for (uint32_t t = 0; t < m.textureCount; ++t) {
            const char* name = m.textureNames[t].name;
            int32_t reg;
            // A name that the vertex shader resolves to a constant register is not treated as a
            // texture in that stage; the sampler slot is asked for only otherwise.
            if (kind == QE_RN_PROGRAM_VS_TEXTURES)
                reg = pass.vertexShader->getConstantRegister(name) >= 0 ? -1 : pass.vertexShader->getSamplerSlot(name);
            else
                reg = pass.pixelShader->getSamplerSlot(name);
            if (reg >= 0)
                out[n++] = {uint32_t(reg), t};
        }
    }
    // Sorting puts consecutive registers side by side, which the run flags in writeProgram rely
    // on. Entries with equal registers keep their table order.
    std::stable_sort(out, out + n, [](const Candidate& a, const Candidate& b) { return a.reg < b.reg; });
    return n;
}

// Words of one technique (headers, words, end header, padding); `words` null only counts.
uint32_t writeProgram(const QeRnMaterialResource& m, const QeRnMaterialPass& pass, Candidate* scratch,
                      uint32_t* words)
{
    uint32_t at = 0;
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        const uint32_t n = collect(m, pass, kind, scratch);
        if (n == 0)
            continue;
        // Kind 1 with three words gives 0x00030001. The count fits its 16 bits because
        // checkEntries limits both tables to kMaxIndex entries.
        if (words != nullptr)
            words[at] = kind | n << 16;
        ++at;
        for (uint32_t k = 0; k < n; ++k) {
            // Registers 4, 5 and 7 form two runs: 4 is first, 5 is last, and 7 is both. Two
            // entries on the same register also split into separate runs, since neither is one
            // above the other. Vector 2 opening a run at register 4 becomes 0x00040009.
            const bool first = k == 0 || scratch[k].reg != scratch[k - 1].reg + 1;
            const bool last = k + 1 == n || scratch[k + 1].reg != scratch[k].reg + 1;
            if (words != nullptr)
                words[at] = (first ? QE_RN_RUN_FIRST : 0) | (last ? QE_RN_RUN_LAST : 0) | (scratch[k].index & kMaxIndex) << 2 |
                            scratch[k].reg << 16;
            ++at;
        }
    }
    // Kinds start at 1, so a real header is never zero and this word ends the technique
    // unmistakably.
    if (words != nullptr)
        words[at] = 0;
    ++at;
    // One group of three words uses 1 + 3 + 1 = 5 and is padded to 8, so each technique starts on
    // a 16-byte step within the shared array.
    const uint32_t padded = (at + 3) & ~3u;
    if (words != nullptr)
        for (uint32_t k = at; k < padded; ++k)
            words[k] = 0;
    return padded;
}

QEerrno buildPrograms(QeRnMaterialResource& m, QeIAllocPool& pool, QeIAllocPool& scratchPool)
{
    const QeRnMaterialTypeResource& type = *m.type;
    // collect adds at most one candidate per entry of a single table, so the larger table bounds
    // the scratch. At least one element is requested, so that a null result means memory ran out.
    const uint32_t most = m.vectorCount > m.textureCount ? m.vectorCount : m.textureCount;
    Candidate* scratch = qeRnAllocateTable<Candidate>(scratchPool, most != 0 ? most : 1);
    if (scratch == nullptr)
        return QE_ENOMEM;
    // A first pass without output measures all techniques, so that one array can hold every
    // program. The second pass runs the same code on the same tables and therefore writes exactly
    // that many words.
    uint64_t total = 0;
    for (uint32_t t = 0; t < m.techniqueCount; ++t)
        total += writeProgram(m, type.passes[t], scratch, nullptr);
    QEerrno err = QE_OK;
    m.programWords = qeRnAllocateTable<uint32_t>(pool, total, 16);
    m.programs = qeRnAllocateTable<uint32_t*>(pool, m.techniqueCount);
    // A missing table is an error only if it was meant to hold something.
    if ((total != 0 && m.programWords == nullptr) || (m.techniqueCount != 0 && m.programs == nullptr))
        err = QE_ENOMEM;
    uint32_t at = 0;
    for (uint32_t t = 0; t < m.techniqueCount && err == QE_OK; ++t) {
        m.programs[t] = m.programWords + at;
        at += writeProgram(m, type.passes[t], scratch, m.programWords + at);
    }
    scratchPool.deallocate(scratch);
    return err;
}

const uint16_t kVertexTexture[9] = {0, 21, 22, 0, 0, 23, 0, 0, 24}; // by binding kind; 0 emits nothing

// One technique's commands: constant runs, textures with their samplers, the pass call, end.
void recordTechnique(const QeRnMaterialResource& m, uint32_t t, QeRnBlockRecorder& rec, float* runScratch)
{
    const QeRnMaterialTypeResource& type = *m.type;
    const uint32_t* word = m.programs[t];
    // The inner loop moves word past the whole group, so the next read lands on the following
    // header, or on the zero that ends the program.
    for (uint32_t header = *word++; header != 0; header = *word++) {
        const uint32_t kind = header & 0xFFFF, count = header >> 16;
        const bool pixel = kind == QE_RN_PROGRAM_PS_CONSTANTS || kind == QE_RN_PROGRAM_PS_TEXTURES;
        uint32_t runStart = 0, runLength = 0;
        for (uint32_t k = 0; k < count; ++k, ++word) {
            const uint32_t w = *word, index = (w >> 2) & kMaxIndex, reg = w >> 16;
            if (kind == QE_RN_PROGRAM_VS_CONSTANTS || kind == QE_RN_PROGRAM_PS_CONSTANTS) {
                if ((w & QE_RN_RUN_FIRST) != 0) {
                    runStart = reg;
                    runLength = 0;
                }
                // Vectors of a run are gathered side by side and written as one record at its last
                // word. Registers 4 and 5 give the payload {4, 2} and 32 bytes of data.
                memcpy(runScratch + 4 * runLength++, m.vectors + 4 * index, 16);
                if ((w & QE_RN_RUN_LAST) != 0) {
                    const uint32_t payload[2] = {runStart, runLength};
                    rec.write(pixel ? QE_RN_CMD_PS_INLINE : QE_RN_CMD_VS_INLINE, payload, 8, runScratch, 16 * runLength);
                }
                continue;
            }
            const QeRnTextureBinding& binding = m.textures[index];
            // This range test protects the lookup in kVertexTexture, which has nine elements.
            // Skipped bindings still advance word through the loop header.
            if (binding.kind == 0 || binding.kind > 8)
                continue;
            const uint16_t code = pixel ? uint16_t(QE_RN_CMD_PS_TEXTURE_FIRST + binding.kind - 1) : kVertexTexture[binding.kind];
            if (code == 0)
                continue;
            rec.writeWordAddress(code, reg, binding.object);
            QeGfxSamplerState* sampler = binding.sampler;
            // The material's own sampler wins over the type's default for this technique and
            // register. Without the register test, a high register would read the next technique's
            // row. If neither exists, no sampler command is written.
            if (sampler == nullptr && reg < QE_RN_SAMPLER_REGISTERS)
                sampler = type.defaultSamplers[t * QE_RN_SAMPLER_REGISTERS + reg];
            if (sampler != nullptr)
                rec.writeWordAddress(pixel ? QE_RN_CMD_PS_SAMPLER : QE_RN_CMD_VS_SAMPLER, reg, sampler);
        }
    }
    // The record stores the address and length of the type's pass block, not its contents. That
    // memory must stay in place while this block is in use, which is one reason for holding a
    // reference on the type.
    rec.writeAddressWord(QE_RN_CMD_STATE_BLOCK_B, type.passBlocks[t].data(), type.passBlocks[t].length());
    rec.write(QE_RN_CMD_END, nullptr, 0);
}

void copyName(const QeRnAssetBytes& b, uint64_t at, char out[32])
{
    // The 31 bytes fill the space between the kind byte and the value at byte 32. The forced
    // terminator covers names that use all of it.
    memcpy(out, b.base + at, 31);
    out[31] = '\0';
}

// The pointer is the one registerProperty gave to the watcher, so the material must stay alive
// while its group is registered.
void watchCallback(void* material) { static_cast<QeRnMaterialResource*>(material)->onPropertiesChanged(); }

} // namespace

QeRnMaterialResource::~QeRnMaterialResource()
{
    // Null when releaseGpuObjects has already unregistered the group, so it is not done twice.
    if (registry != nullptr)
        registry->unregisterGroup(groupName);
    // Block memory belongs to commandAllocator while the array of blocks belongs to pool, so each
    // block is freed before the array goes.
    for (uint32_t t = 0; blocks != nullptr && t < techniqueCount; ++t)
        blocks[t].free(*commandAllocator);
    void* tables[7] = {textures, textureResources, vectors, programs, programWords, textureNames, vectorNames};
    for (void* table : tables)
        if (table != nullptr)
            pool->deallocate(table);
    if (blocks != nullptr)
        pool->deallocate(blocks);
}

void QeRnMaterialResource::releaseGpuObjects(QeGfxDX11& device)
{
    // Pointers are cleared once released, so a second call does not drop a reference again. With
    // type null, buildCommandBlocks does nothing from here on.
    if (type != nullptr)
        type->release();
    type = nullptr;
    // textureCount covers only the entries read so far, so a partly loaded material releases just
    // the references it took.
    for (uint32_t t = 0; t < textureCount; ++t) {
        if (textureResources[t] != nullptr)
            textureResources[t]->release();
        textureResources[t] = nullptr;
        device.destroy(textures[t].sampler);
        textures[t].sampler = nullptr;
    }
    if (registry != nullptr)
        registry->unregisterGroup(groupName);
    registry = nullptr;
}

int32_t QeRnMaterialResource::findVector(const char* name) const
{
    // The first match wins when names repeat. The bound of 32 is the size of the name field.
    for (uint32_t v = 0; v < vectorCount; ++v)
        if (strncmp(vectorNames[v].name, name, 32) == 0)
            return int32_t(v);
    return -1;
}

int32_t QeRnMaterialResource::findTexture(const char* name) const
{
    for (uint32_t t = 0; t < textureCount; ++t)
        if (strncmp(textureNames[t].name, name, 32) == 0)
            return int32_t(t);
    return -1;
}

QEerrno QeRnMaterialResource::buildCommandBlocks(bool rebuild)
{
    // The pass blocks and default samplers come from the type, so without one there is nothing to
    // record and the call counts as a success.
    if (type == nullptr)
        return QE_OK;
    // Sized for a run that contains every vector, the longest one possible.
    float* runScratch = qeRnAllocateTable<float>(*pool, uint64_t(vectorCount != 0 ? vectorCount : 1) * 4, 16);
    if (runScratch == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnBlockRecorder rec(*pool);
    QEerrno err = QE_OK;
    for (uint32_t t = 0; t < techniqueCount && err == QE_OK; ++t) {
        // One recorder serves all techniques; clearing it keeps the memory it has grown to.
        rec.clear();
        recordTechnique(*this, t, rec, runScratch);
        // A failure ends the loop. During a rebuild, the techniques before it already carry the
        // new values, while this one and those after it keep their former commands.
        if (rec.hasFailed())
            err = QE_ENOMEM;
        else if (rebuild)
            blocks[t].rewrite(rec.bytes(), rec.length());
        else
            err = blocks[t].build(*commandAllocator, rec.bytes(), rec.length());
    }
    pool->deallocate(runScratch);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeRnMaterialResource::registerProperties(QePropertyRegistry& properties, uint64_t id)
{
    // The text takes 2 + 16 characters and a terminator, 19 of the 24 bytes. It is kept in the
    // object because unregistering needs the same name.
    snprintf(groupName, sizeof(groupName), "0x%016" PRIx64, id);
    const QEerrno err = properties.registerGroup(this, groupName);
    // Set only on success, so cleanup never unregisters a group that was not accepted.
    if (err == QE_OK)
        registry = &properties;
    return err;
}

QEerrno QeRnMaterialResource::registerProperty(QePropertyRegistry& properties, const QePropertyId& root,
                                               uint32_t pathHash)
{
    // The watcher comes first because binding a vector needs its handle.
    uint32_t watcher = 0;
    QEerrno err = properties.addWatcher(&watcher, root, "material-properties", {&watchCallback, this}, "render-thread");
    for (uint32_t v = 0; v < vectorCount && err == QE_OK; ++v) {
        QePropertyId child;
        properties.makeChildId(&child, root, vectorNames[v].name);
        // The vector is bound by address, so the vectors table must not move while the group is
        // registered. Vector 3 is the four floats from index 12.
        if (child.pathHash == pathHash)
            return properties.bindWatched(root, vectorNames[v].name, vectors + 4 * v, 16, watcher, "render-thread");
    }
    return err;
}

namespace {

// The header, the material type and every texture an entry names must be there; the type and
// the texture count are given back.
QEerrno checkEntries(const QeRnAssetBytes& b, const QeRnCreationContext& context, uint64_t id,
                     QeRnMaterialTypeResource** type, uint32_t* textureCount)
{
    // Each test makes the next one possible: the entry count at byte 4 is read only once the
    // header is known to be there. Three entries need 16 + 3 x 48 = 160 bytes. The product is
    // formed in 64 bits so that a huge count cannot wrap.
    if (b.base == nullptr || !b.has(0, kHeaderBytes) || !b.has(kHeaderBytes, uint64_t(kEntryBytes) * b.word(4))) {
        qeTrace("Material 0x%016" PRIx64 " refused: shorter than its %u entries\n", id, b.has(4, 4) ? b.word(4) : 0u);
        return qeSetErrno(QE_EFTYPE);
    }
    const uint32_t entryCount = b.word(4);
    QeRnResource* found = context.manager->findResource(b.dword(8));
    // The type test must come before the cast below, since an id can name a resource of another
    // class.
    if (found == nullptr || !found->getTypeInfo()->isA(&QeRnMaterialTypeResource::typeInfo)) {
        qeTrace("Material 0x%016" PRIx64 " refused: no material type 0x%016" PRIx64 "\n", id, b.dword(8));
        return qeSetErrno(QE_EDOOFUS);
    }
    *type = static_cast<QeRnMaterialTypeResource*>(found);
    uint32_t textures = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const uint64_t at = kHeaderBytes + uint64_t(kEntryBytes) * e;
        if (b.base[at] != 2)
            continue;
        QeRnResource* texture = context.manager->findResource(b.dword(at + 32));
        // readTexture looks the same id up again and casts it without a test, relying on this
        // check.
        if (texture == nullptr || !texture->getTypeInfo()->isA(&QeRnTextureResource::typeInfo)) {
            qeTrace("Material 0x%016" PRIx64 " refused: no texture 0x%016" PRIx64 "\n", id, b.dword(at + 32));
            return qeSetErrno(QE_EDOOFUS);
        }
        ++textures;
    }
    // With five entries, two of them textures and one of an unknown kind, three vectors are
    // reserved and two are later filled.
    const uint32_t vectorCount = entryCount - textures; // other kinds reserve a vector, as written
    // A program word has 14 bits for the index; a larger one would be cut by the mask and select
    // the wrong entry.
    if (textures > kMaxIndex || vectorCount > kMaxIndex) {
        qeTrace("Material 0x%016" PRIx64 " refused: too many entries\n", id);
        return qeSetErrno(QE_EFTYPE);
    }
    *textureCount = textures;
    return QE_OK;
}

QEerrno allocateTables(QeRnMaterialResource& m, QeIAllocPool& pool, uint32_t textureCount, uint32_t vectorCount)
{
    QEerrno err = QE_OK;
    const uint32_t passCount = m.type->passCount;
    // These are capacities only. The material's own textureCount and vectorCount stay at 0 until
    // the readers raise them entry by entry.
    m.textures = qeRnAllocateTable<QeRnTextureBinding>(pool, textureCount);
    m.textureResources = qeRnAllocateTable<QeRnTextureResource*>(pool, textureCount);
    m.textureNames = qeRnAllocateTable<QeRnMaterialName>(pool, textureCount);
    m.vectors = qeRnAllocateTable<float>(pool, uint64_t(vectorCount) * 4, 16);
    m.vectorNames = qeRnAllocateTable<QeRnMaterialName>(pool, vectorCount);
    m.techniqueCount = passCount;
    m.blocks = qeRnAllocateTable<QeRnCommandBlock>(pool, passCount);
    if ((textureCount != 0 && (m.textures == nullptr || m.textureResources == nullptr || m.textureNames == nullptr)) ||
        (vectorCount != 0 && (m.vectors == nullptr || m.vectorNames == nullptr)) ||
        (passCount != 0 && m.blocks == nullptr)) {
        err = QE_ENOMEM;
        // Keeps the destructor from walking blocks that were never constructed.
        m.techniqueCount = 0;
    }
    // The table is raw memory, so each block is constructed before build or free may touch its
    // buffer.
    for (uint32_t t = 0; t < m.techniqueCount; ++t)
        new (&m.blocks[t]) QeRnCommandBlock();
    return err;
}

void readVector(QeRnMaterialResource& m, const QeRnAssetBytes& b, uint64_t at)
{
    const uint32_t v = m.vectorCount++;
    copyName(b, at + 1, m.vectorNames[v].name);
    m.vectorNames[v].value = v;
    // The components lie at bytes 32, 36, 40 and 44 of the entry and go to four neighbouring
    // floats, ready to be copied as 16 bytes.
    for (uint32_t c = 0; c < 4; ++c)
        m.vectors[4 * v + c] = b.real(at + 32 + 4 * c);
}

// An entry without a filter byte keeps no sampler of its own.
QEerrno createSampler(QeGfxDX11& device, const QeRnAssetBytes& b, uint64_t at, QeGfxSamplerState** out)
{
    *out = nullptr;
    if (b.base[at + 40] == 0)
        return QE_OK;
    QeGfxSamplerStateDesc d = {};
    d.filter = b.base[at + 40];
    d.addressU = b.base[at + 41];
    d.addressV = b.base[at + 42];
    d.addressW = 1;
    d.mipLodBias = b.real(at + 44);
    d.maxAnisotropy = b.base[at + 43];
    d.minLod = 0.0f;
    d.comparison = 1;
    // Picks up the code recorded while the sampler is created. If there is none, QE_ENOMEM stands
    // in, so a null sampler is never reported as success.
    QeErrnoScope scope;
    if ((*out = device.createSamplerState(d)) == nullptr)
        return scope.code != QE_OK ? scope.code : QE_ENOMEM;
    return QE_OK;
}

QEerrno readTexture(QeRnMaterialResource& m, const QeRnAssetBytes& b, uint64_t at, const QeRnCreationContext& context,
                    uint32_t textureCount)
{
    // The tables were sized from the count found by checkEntries; an entry beyond it is skipped
    // without ending the load.
    if (m.textureCount >= textureCount) {
        qeSetErrno(QE_ERANGE);
        return QE_OK;
    }
    const uint32_t t = m.textureCount++;
    QeRnTextureResource* texture = static_cast<QeRnTextureResource*>(context.manager->findResource(b.dword(at + 32)));
    // Taken before anything here can fail: the slot is already counted, and releaseGpuObjects
    // drops one reference for each counted slot.
    texture->addRef();
    m.textureResources[t] = texture;
    m.textures[t] = texture->getBinding();
    // Replaces whatever sampler the copied binding carried. Null remains when the entry has none
    // of its own, and recordTechnique then falls back to the type's default.
    const QEerrno err = createSampler(*context.device, b, at, &m.textures[t].sampler);
    copyName(b, at + 1, m.textureNames[t].name);
    m.textureNames[t].value = t;
    return err;
}

// Vectors and textures in entry order; the first failure ends the read.
QEerrno readEntries(QeRnMaterialResource& m, const QeRnAssetBytes& b, const QeRnCreationContext& context,
                    uint32_t textureCount)
{
    QEerrno err = QE_OK;
    const uint32_t entryCount = b.word(4);
    for (uint32_t e = 0; e < entryCount && err == QE_OK; ++e) {
        const uint64_t at = kHeaderBytes + uint64_t(kEntryBytes) * e;
        const uint8_t kind = b.base[at];
        // Other kinds are passed over; the vector slot reserved for them stays unused behind
        // vectorCount.
        if (kind == 1)
            readVector(m, b, at);
        else if (kind == 2)
            err = readTexture(m, b, at, context, textureCount);
    }
    return err;
}

} // namespace

QEerrno qeRnLoadMaterial(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                         QeRnMaterialResource** out)
{
    *out = nullptr;
    const uint64_t id = context.assetId();
    const QeRnAssetBytes b{context.header.address, context.header.size};
    QeRnMaterialTypeResource* type = nullptr;
    uint32_t textureCount = 0;
    // Runs before anything is allocated or referenced, so a refusal here needs no cleanup.
    const QEerrno checkErr = checkEntries(b, context, id, &type, &textureCount);
    if (checkErr != QE_OK)
        return checkErr;
    const uint32_t vectorCount = b.word(4) - textureCount;

    QeIAllocPool& pool = *env.objects;
    void* memory = pool.allocate(sizeof(QeRnMaterialResource), alignof(QeRnMaterialResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnMaterialResource* m = new (memory) QeRnMaterialResource(&pool);
    // Must be set before any block is built, because the destructor returns block memory to it.
    m->commandAllocator = env.commandBlocks;
    m->type = type;
    // Matches the release in releaseGpuObjects, so it has to follow the assignment of type before
    // any step that can fail.
    type->addRef();
    QEerrno err = allocateTables(*m, pool, textureCount, vectorCount);
    if (err == QE_OK)
        err = readEntries(*m, b, context, textureCount);
    if (err == QE_OK) {
        qeRnFindForwardLitBindings(type, &m->forwardLit);
        // The programs live in the material's pool; context.allocator only lends the candidate
        // scratch, which is returned before the call ends.
        err = buildPrograms(*m, pool, *context.allocator);
    }
    if (err == QE_OK)
        err = m->buildCommandBlocks(false);
    if (err == QE_OK)
        err = context.manager->registerResource(id, m);
    if (err == QE_OK && env.liveEdit != nullptr)
        m->registerProperties(*env.liveEdit, id); // editing is optional: the material loads regardless
    // Every failure after construction ends here, whichever step it came from, and *out stays
    // null.
    if (err != QE_OK) {
        qeRnDiscardResource(m, *context.device);
        return qeSetErrno(err);
    }
    *out = m;
    return QE_OK;
}

} // namespace qevo
