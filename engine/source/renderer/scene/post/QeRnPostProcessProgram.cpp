// Building and releasing programs. Region instances are shared between programs by size and
// format, but a program never takes one instance twice: the in-use mark of the build in progress
// keeps two regions of one program apart, since a pass may read one while writing the other.
#include "renderer/scene/post/QeRnPostProcessSystem.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"
#include "renderer/scene/post/QeRnPostProcessMaps.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Indexed by pool number, so the order must follow the QE_RN_PP_POOL values that poolFor returns.
// allocateProgramTables puts the program name in front: a program "bloom" gets pools
// "bloom_rgba8_", "bloom_rgba16_" and "bloom_rgba32_".
const char* const kPoolSuffixes[QE_RN_PP_POOL_COUNT] = {"rgba8_", "rgba16_", "rgba32_"};

// Picks the pool slot from a region's own format code. Codes other than the two float formats,
// including QE_RN_PP_FORMAT_SOURCE and RGB10A2, fall through to the RGBA8 slot, so the result is a
// valid index into a program's pools for whatever code comes in.
uint32_t poolFor(uint32_t format)
{
    if (format == QE_RN_PP_FORMAT_RGBA16F)
        return QE_RN_PP_POOL_RGBA16;
    if (format == QE_RN_PP_FORMAT_RGBA32F)
        return QE_RN_PP_POOL_RGBA32;
    return QE_RN_PP_POOL_RGBA8;
}

// The region name after the post-process's renames: the first mapping whose key equals it.
const char* mappedName(const QeRnPostProcess& postProcess, const char* name)
{
    for (uint32_t m = 0; m < postProcess.mappingCount; ++m) {
        const QeRnPostProcessMapping& mapping = postProcess.mappings[m];
        // Bounded by the key's size because a key that fills its array need not end in a zero
        // byte; the copy below adds the terminator to the value for the same reason.
        if (strncmp(mapping.key, name, sizeof(mapping.key)) == 0) {
            // One buffer per thread, overwritten by the next call that finds a mapping. Callers
            // must finish with the returned name before they map another; without a match the
            // caller's own pointer comes back instead.
            static thread_local char value[33];
            memcpy(value, mapping.value, 32);
            value[32] = '\0';
            return value;
        }
    }
    return name;
}

// Turns a region's stored size into whole texels, with 0 meaning unusable. The fraction is cut
// off: a scale of 0.5 over a source 1921 wide gives 960.5 and so 960, while 0.25 over a depth of 1
// gives 0, which takeRegionInstance refuses.
uint32_t resolvedSize(float size, uint32_t sourceSize, bool relative)
{
    const float value = relative ? size * float(sourceSize) : size;
    // The range test comes before the cast because converting a negative or too large float to an
    // unsigned integer is undefined. A NaN fails both comparisons and also gives 0.
    return value > 0.0f && value < 65536.0f ? uint32_t(value) : 0;
}

} // namespace

// Linear search that returns the first step whose pass has this name, or -1. The compare stops at
// the 16 bytes of the pass name, so a longer passName matches on its first 16 characters when the
// stored name fills its array.
int32_t QeRnPostProcessProgram::findStep(const char* passName) const
{
    for (uint32_t s = 0; s < stepCount; ++s)
        if (strncmp(steps[s].pass->name, passName, sizeof(steps[s].pass->name)) == 0)
            return int32_t(s);
    return -1;
}

namespace {

// Holds both names by value so that they outlive the call that formats them. The sizes bound the
// result: a post-process name of up to 24 characters keeps its whole ".bypass" suffix, since 24 +
// 7 + the terminator is 32; a longer one is cut.
struct BypassNames {
    char program[32], description[64];
};

BypassNames bypassNames(const QeRnPostProcess& postProcess)
{
    BypassNames names;
    snprintf(names.program, sizeof(names.program), "%s.bypass", postProcess.name.c_str());
    snprintf(names.description, sizeof(names.description), "%s.bypass", postProcess.description.c_str());
    return names;
}

} // namespace

// Builds the main program and its bypass variant from the same renames. A failed build leaves its
// pointer null and QE_OK is still returned, so callers have to look at the pointers. QE_EACCES
// means a main program is already there, and nothing is touched.
QEerrno QeRnPostProcessSystem::buildPrograms(QeRnPostProcess& postProcess)
{
    if (postProcess.mainProgram != nullptr)
        return qeSetErrno(QE_EACCES);
    const BypassNames bypass = bypassNames(postProcess);
    postProcess.mainProgram = buildProgram(postProcess.name.c_str(), postProcess.description.c_str(), postProcess);
    postProcess.bypassProgram = buildProgram(bypass.program, bypass.description, postProcess);
    return QE_OK;
}

// Late attempt at the bypass program, for a description that was not yet registered when
// buildPrograms ran. It does nothing until the main program exists and the description can be
// found, so calling it repeatedly is cheap in effect: no build is tried before then.
void QeRnPostProcessSystem::buildBypassWhenReady(QeRnPostProcess& postProcess)
{
    if (maps == nullptr || postProcess.mainProgram == nullptr || postProcess.bypassProgram != nullptr ||
        maps->failedBuilds.find(&postProcess) >= 0)
        return;
    const BypassNames bypass = bypassNames(postProcess);
    if (resources.findSharedResource(bypass.description) == nullptr)
        return;
    postProcess.bypassProgram = buildProgram(bypass.program, bypass.description, postProcess);
    // A build that fails with its description present is remembered by the post-process's address,
    // and the check at the top then stops further attempts and their traces.
    if (postProcess.bypassProgram == nullptr)
        maps->failedBuilds.pushBack(&postProcess);
}

// Finds or creates the instance for one region and counts one use for the caller, given back in
// destroyProgram. Sizes and format are resolved against the source first, so regions with
// different scales can share: half of 1920 and an absolute 960 both compare as 960. Null means no
// size or no memory.
QeRnPostProcessRegionInstance* QeRnPostProcessSystem::takeRegionInstance(const QeRnPostProcessRegion& region,
                                                                         const QeRnPostProcessSource& source,
                                                                         QeRnRegionPool* pool)
{
    const uint32_t width = resolvedSize(region.width, source.width, region.flags & QE_RN_PP_REGION_WIDTH_RELATIVE);
    const uint32_t height = resolvedSize(region.height, source.height, region.flags & QE_RN_PP_REGION_HEIGHT_RELATIVE);
    const uint32_t depth = resolvedSize(region.depth, source.depth, region.flags & QE_RN_PP_REGION_DEPTH_RELATIVE);
    const uint32_t format = region.format != QE_RN_PP_FORMAT_SOURCE ? region.format : source.format;
    if (width == 0 || height == 0 || depth == 0) {
        qeTrace("Post-process region \"%s\" has no size over \"%s\"\n", region.name, source.name.c_str());
        return nullptr;
    }
    for (uint32_t i = 0; i < maps->instances.size(); ++i) {
        QeRnPostProcessRegionInstance* shared = maps->instances[i];
        // The mark limits sharing to instances taken by other programs. With two 960x540 regions
        // of one format, the first program creates two instances; a second program with the same
        // pair takes both, raising each use count to 2.
        if (!shared->inUseByBuild && shared->width == width && shared->height == height && shared->depth == depth &&
            shared->format == format) {
            ++shared->useCount;
            shared->inUseByBuild = true;
            return shared;
        }
    }
    // Starts with one use, marked as taken, and with binding kind 0, which tells makeRegionImages
    // that the image is still to be made. Device objects wait until all regions of the program
    // have been resolved.
    auto* instance = qeNewFromPool<QeRnPostProcessRegionInstance>(&allocator);
    if (instance == nullptr)
        return nullptr;
    *instance = QeRnPostProcessRegionInstance{&region, width, height, depth, format, {0, nullptr}, 1, true, nullptr, pool};
    if (maps->instances.pushBack(instance) != QE_OK) {
        qeDeleteFromPool(&allocator, instance);
        return nullptr;
    }
    return instance;
}

// Makes the image and one render target setup per depth slice. On failure whatever was made stays
// in the instance; the caller's destroyProgram drops the use count and releaseRegionInstance
// cleans up.
QEerrno QeRnPostProcessSystem::createRegionObjects(QeRnPostProcessRegionInstance& instance)
{
    instance.setups = qeRnAllocateTable<QeGfxRenderTargetSetup*>(allocator, instance.depth);
    if (instance.setups == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Depth 1 becomes a 2D target with binding kind 5, anything deeper a 3D target with kind 6.
    // releaseRegionInstance casts the object back by this number, so kind and object type must
    // change together.
    if (instance.depth == 1) {
        QeGfxRenderTarget2D* target =
            device.createRenderTarget2D(QeGfxRenderTarget2DDesc{0, instance.width, instance.height, 1, instance.format, 0});
        if (target == nullptr)
            return qeSetErrno(QE_EDOOFUS);
        instance.binding = QeRnTextureBinding{5, target};
        instance.setups[0] = device.createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{0, {target}, nullptr, 0});
        return QE_OK;
    }
    QeGfxRenderTarget3D* target = device.createRenderTarget3D(
        QeGfxRenderTarget3DDesc{0, instance.width, instance.height, instance.depth, 1, instance.format});
    if (target == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    instance.binding = QeRnTextureBinding{6, target};
    // A pass draws into one slice at a time, so a depth of 32 gives 32 setups, with the slice
    // number as the table index.
    for (uint32_t slice = 0; slice < instance.depth; ++slice)
        instance.setups[slice] = device.createRenderTargetSetup(QeGfxRenderTargetSetupDesc3D{{target}, 0, slice});
    return QE_OK;
}

// Called when the last use is gone. It also handles instances that are only partly built: the
// setup table may be missing or hold null entries, and binding kind 0 means there is no image to
// destroy. Setups go before the target they refer to.
void QeRnPostProcessSystem::releaseRegionInstance(QeRnPostProcessRegionInstance* instance)
{
    if (instance->setups != nullptr) {
        for (uint32_t slice = 0; slice < instance->depth; ++slice)
            if (instance->setups[slice] != nullptr)
                device.destroy(instance->setups[slice]);
        allocator.deallocate(instance->setups);
    }
    if (instance->binding.kind == 5)
        device.destroy(static_cast<QeGfxRenderTarget2D*>(instance->binding.object));
    else if (instance->binding.kind == 6)
        device.destroy(static_cast<QeGfxRenderTarget3D*>(instance->binding.object));
    // Taken out of the list before the memory goes back, since later builds walk the list and read
    // every entry's size and mark.
    maps->instances.removeValue(instance);
    qeDeleteFromPool(&allocator, instance);
}

// Runs the build in fixed order: tables, region instances, step bindings, images, then
// registration by name. Failure at any stage undoes the partial program through destroyProgram and
// gives null. The program becomes findable only once it is complete.
QeRnPostProcessProgram* QeRnPostProcessSystem::buildProgram(const char* programName, const char* descriptionName,
                                                            const QeRnPostProcess& postProcess)
{
    if (maps == nullptr)
        return nullptr;
    // A name already in use gives back the existing program with errno set to QE_EINVAL, so a
    // non-null result does not by itself mean that a new program was built.
    if (QeRnPostProcessProgram* existing = findProgram(programName)) {
        qeSetErrno(QE_EINVAL);
        return existing;
    }
    QeRnResource* found = resources.findSharedResource(descriptionName);
    // The shared lookup goes by name alone, so the type is checked by its info address before the
    // cast below.
    if (found == nullptr || found->getTypeInfo() != &QeRnPostProcessDescriptionResource::typeInfo)
        return nullptr;
    auto* description = static_cast<QeRnPostProcessDescriptionResource*>(found);

    auto* program = qeNewFromPool<QeRnPostProcessProgram>(&allocator);
    if (program == nullptr)
        return nullptr;
    program->owner = this;
    program->name.init(programName);
    program->description = description;
    // Steps, inputs and region instances point into the description's tables, so the program holds
    // a reference for as long as it lives. It is taken before anything can fail, because
    // destroyProgram always gives one back.
    description->addRef();
    if (!allocateProgramTables(*program, programName) || !takeRegionInstances(*program, postProcess)) {
        destroyProgram(program);
        return nullptr;
    }
    // Needs the region table filled, as bindings copy instance pointers from it. The images may
    // follow later, because steps refer to the instance and not to its image.
    bindSteps(*program, postProcess);
    if (!makeRegionImages(*program) || maps->programs.insert(program->name.c_str(), program) != QE_OK) {
        destroyProgram(program);
        return nullptr;
    }
    return program;
}

// Allocates the region table, the steps with their input arrays, and the pools. The counts are set
// before the allocations, so destroyProgram tests the tables for null and, after a partial
// failure, depends on unfilled entries being null.
bool QeRnPostProcessSystem::allocateProgramTables(QeRnPostProcessProgram& program, const char* programName)
{
    const QeRnPostProcessDescriptionResource& description = *program.description;
    program.regionCount = description.regionCount;
    program.stepCount = description.passCount;
    program.regions = qeRnAllocateTable<QeRnPostProcessRegionInstance*>(allocator, description.regionCount);
    program.steps = qeRnAllocateTable<QeRnPostProcessStep>(allocator, description.passCount);
    // A null table counts as failure only when its count is not zero: a description without
    // regions or a pass without inputs is valid.
    bool made = (program.regionCount == 0 || program.regions != nullptr) &&
                (program.stepCount == 0 || program.steps != nullptr);
    for (uint32_t s = 0; s < program.stepCount && made; ++s) {
        const QeRnPostProcessPass& pass = description.passes[s];
        program.steps[s].pass = &pass;
        program.steps[s].enabled = (pass.flags & QE_RN_PP_PASS_ENABLED) != 0;
        program.steps[s].inputs = qeRnAllocateTable<QeRnPostProcessInputBinding>(allocator, pass.inputCount);
        made = pass.inputCount == 0 || program.steps[s].inputs != nullptr;
    }
    for (uint32_t p = 0; p < QE_RN_PP_POOL_COUNT && made; ++p) {
        program.pools[p] = qeNewFromPool<QeRnRegionPool>(&allocator);
        made = program.pools[p] != nullptr;
        if (made)
            qeStringFormat(program.pools[p]->name.getBuffer(), 32, "%s_%s", programName, kPoolSuffixes[p]);
    }
    return made;
}

// Regions of programs built before share instances where their sizes and formats agree; the
// marks say which instances this build takes.
bool QeRnPostProcessSystem::takeRegionInstances(QeRnPostProcessProgram& program, const QeRnPostProcess& postProcess)
{
    // Marks left by the previous build are cleared first; otherwise its instances could not be
    // shared. The marks set below must then last until makeRegionImages has read them.
    for (uint32_t i = 0; i < maps->instances.size(); ++i)
        maps->instances[i]->inUseByBuild = false;
    for (uint32_t r = 0; r < program.regionCount; ++r) {
        const QeRnPostProcessRegion& region = program.description->regions[r];
        // The renamed region name selects the source, which supplies the size for relative
        // dimensions and the format for regions that have none of their own. An unknown source
        // fails the whole build, unlike a missing target in bindSteps.
        const char* sourceName = mappedName(postProcess, region.name);
        const QeRnPostProcessSource* source = findSource(sourceName);
        if (source == nullptr) {
            qeTrace("Post-process \"%s\": the region \"%s\" names no source \"%s\"\n", program.name.c_str(), region.name,
                    sourceName);
            return false;
        }
        program.regions[r] = takeRegionInstance(region, *source, program.pools[poolFor(region.format)]);
        if (program.regions[r] == nullptr)
            return false;
    }
    return true;
}

// A missing target is traced and leaves its input unbound or its pass skipped: the rest of the
// program still draws.
void QeRnPostProcessSystem::bindSteps(QeRnPostProcessProgram& program, const QeRnPostProcess& postProcess)
{
    const char* programName = program.name.c_str();
    for (uint32_t s = 0; s < program.stepCount; ++s) {
        QeRnPostProcessStep& step = program.steps[s];
        const QeRnPostProcessPass& pass = *step.pass;
        for (uint32_t i = 0; i < pass.inputCount; ++i) {
            const QeRnPostProcessInput& input = pass.inputs[i];
            QeRnPostProcessInputBinding& binding = step.inputs[i];
            binding.input = &input;
            if (!input.external) {
                // Uses the index stored in the region record, so the program's region table has to
                // keep the description's order.
                binding.region = program.regions[input.region->index];
                continue;
            }
            binding.target = findTarget(mappedName(postProcess, input.externalName));
            if (binding.target == nullptr)
                qeTrace("Post-process \"%s\", pass \"%s\": no target \"%s\" to read; its input binds nothing\n",
                        programName, pass.name, input.externalName);
        }
        if (!pass.externalOutput) {
            step.outputRegion = program.regions[pass.outputRegion->index];
            continue;
        }
        step.outputTarget = findTarget(mappedName(postProcess, pass.outputName));
        if (step.outputTarget == nullptr)
            qeTrace("Post-process \"%s\", pass \"%s\": no target \"%s\" to draw into; the pass is skipped\n",
                    programName, pass.name, pass.outputName);
    }
}

// Images only for the instances this build took that have none yet.
bool QeRnPostProcessSystem::makeRegionImages(const QeRnPostProcessProgram& program)
{
    for (uint32_t i = 0; i < maps->instances.size(); ++i) {
        QeRnPostProcessRegionInstance* instance = maps->instances[i];
        // A shared instance that already has its image is passed over, so its contents and setups
        // stay as they are for the programs using it.
        if (instance->inUseByBuild && instance->binding.kind == 0 && createRegionObjects(*instance) != QE_OK) {
            qeTrace("Post-process \"%s\": an intermediate image of %ux%u could not be made\n", program.name.c_str(),
                    instance->width, instance->height);
            return false;
        }
    }
    return true;
}

// Undoes a program at any stage of its build and does not touch the name map, which is why
// buildProgram can use it for programs that were never registered. Instances survive while another
// program still counts a use.
void QeRnPostProcessSystem::destroyProgram(QeRnPostProcessProgram* program)
{
    for (uint32_t r = 0; r < program->regionCount && program->regions != nullptr; ++r) {
        QeRnPostProcessRegionInstance* instance = program->regions[r];
        if (instance != nullptr && --instance->useCount == 0)
            releaseRegionInstance(instance);
    }
    for (uint32_t s = 0; s < program->stepCount && program->steps != nullptr; ++s)
        allocator.deallocate(program->steps[s].inputs);
    for (QeRnRegionPool* pool : program->pools)
        if (pool != nullptr)
            qeDeleteFromPool(&allocator, pool);
    allocator.deallocate(program->steps);
    allocator.deallocate(program->regions);
    // Comes after the instances, steps and pools are gone, since those refer to records the
    // description owns.
    if (program->description != nullptr)
        program->description->release();
    qeDeleteFromPool(&allocator, program);
}

// Counterpart of buildProgram for registered programs; null is accepted.
void QeRnPostProcessSystem::releaseProgram(QeRnPostProcessProgram* program)
{
    if (program == nullptr || maps == nullptr)
        return;
    // Removal comes first because the name used as the key belongs to the program and is gone
    // after destroyProgram.
    maps->programs.remove(program->name.c_str());
    destroyProgram(program);
}

} // namespace qevo
