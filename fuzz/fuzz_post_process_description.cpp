// Fuzz target: post-process descriptions ("PP") through the resource manager over the null
// device, with a shader pass named "pp" for passes to name and a source "src" of 64 x 64 texels
// for regions to take. A description that loads is built into programs under the post-process
// "chain" (its region "in" renamed to "src") and run; then everything is released. No heap
// block, shader reference or native object may remain. Input: the asset after its code.
#include "renderer/scene/post/QeRnPostProcessSystem.h"

#include "QeFuzzRenderRig.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

const uint64_t kDescription = 1;
const uint64_t kShader = 2;

// Builds, runs and releases the programs of a loaded description.
void runDescription(qevo::QeIAllocPool& heap, qevo::QeRnPostProcessSystem& system, const char* name)
{
    using namespace qevo;
    QeRnPostProcess post;
    post.name.init("chain");
    post.allocator = &heap;
    QeRnPostProcessMapping rename = {};
    memcpy(rename.key, "in", 3);
    memcpy(rename.value, "src", 4);
    if (post.setup(name, &rename, 1) != QE_OK)
        return;
    if (system.buildPrograms(post) != QE_OK)
        std::abort();
    if (post.mainProgram != nullptr)
        system.runProgram(*static_cast<QeRnPostProcessProgram*>(post.mainProgram), 0);
    system.releaseProgram(static_cast<QeRnPostProcessProgram*>(post.bypassProgram));
    system.releaseProgram(static_cast<QeRnPostProcessProgram*>(post.mainProgram));
    if (system.getRegionInstanceCount() != 0 || system.getProgramCount() != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size > (1u << 16))
        return 0;
    const std::vector<uint8_t> header = qefuzz::taggedAsset("PPPC", input, size);
    qefuzz::RenderRig rig;
    auto& heap = rig.heap;
    {
        qefuzz::RenderDevice gpu(rig);
        QeGfxDX11& device = gpu.device;
        QeRnResourceFactories& manager = gpu.manager;
        QeRnShaderResource* shader = nullptr;
        if (void* memory = heap.allocate(sizeof(QeRnShaderResource), 16)) {
            shader = new (memory) QeRnShaderResource(&heap);
            manager.registerName(kShader, shader, "pp");
        }
        {
            QeRnPostProcessSystem system(heap, device, manager);
            if (system.getCreateError() == QE_OK && system.addSource("src", 64, 64, 1, 0x2000) != nullptr &&
                manager.create(nullptr, 0, QeRnHeader{header.data(), uint32_t(header.size())}, kDescription, nullptr,
                               true) == QE_OK) {
                const auto* loaded =
                    static_cast<const QeRnPostProcessDescriptionResource*>(manager.findResource(kDescription));
                if (loaded == nullptr)
                    std::abort();
                runDescription(heap, system, loaded->descriptionName);
            }
            manager.releaseByAssetId(kDescription);
            if (shader != nullptr && shader->refCount != 0)
                std::abort();
        }
        manager.releaseAll();
    }
    if (rig.leaked())
        std::abort();
    return 0;
}
