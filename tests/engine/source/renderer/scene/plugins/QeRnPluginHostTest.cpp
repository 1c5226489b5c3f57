// The plugin host's lists: registration order, refused repeats, factory removal by factory, and
// a plugin that registers itself and undoes it in its destructor; job descriptors that outgrow
// their array; the textures lent by handle.
#include "renderer/scene/plugins/QeRnPlugin.h"

#include "base/core/QeErrno.h"
#include "base/core/QeObjectTypeInfo.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeRnJobBuffers.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

const QeObjectTypeInfo kKindA("RIKindA", "KindA", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo kKindB("RIKindB", "KindB", &QeObjectTypeInfo::nullClass);

class NullFactory : public QeRnObjectFactory {
public:
    QeRnObject* createObject(const void*) override { return nullptr; }
    void destroyObject(QeRnObject*) override {}
};

class SelfRegistering : public QeRnPlugin {
public:
    explicit SelfRegistering(NullFactory* factory) : QeRnPlugin(nullptr) { registerWithHost(&kKindA, factory); }
};

class BarePlugin : public QeRnPlugin {
public:
    BarePlugin() : QeRnPlugin(nullptr) {}
};

} // namespace

TEST(QeRnPluginHost, ListsKeepOrderAndRefuseRepeats)
{
    qetest::QeTestHeap pool("host");
    QeRnPluginHost host(pool, nullptr, nullptr);
    BarePlugin a, b, c;
    EXPECT_EQ(host.registerPlugin(&a), QE_OK);
    EXPECT_EQ(host.registerPlugin(&b), QE_OK);
    EXPECT_EQ(host.registerPlugin(&c), QE_OK);
    EXPECT_EQ(host.registerPlugin(&b), QE_EEXIST);
    host.unregisterPlugin(&b);
    ASSERT_EQ(host.getPluginCount(), 2u);
    EXPECT_EQ(host.getPlugin(0), &a);
    EXPECT_EQ(host.getPlugin(1), &c);

    NullFactory f1, f2;
    EXPECT_EQ(host.registerFactory(&kKindA, &f1), QE_OK);
    EXPECT_EQ(host.registerFactory(&kKindA, &f2), QE_EEXIST);
    EXPECT_EQ(host.registerFactory(&kKindB, &f1), QE_OK);
    host.unregisterFactory(&f1); // the first entry of that factory only
    EXPECT_EQ(host.getFactoryCount(), 1u);
    host.unregisterFactory(&f2); // absent: nothing
    EXPECT_EQ(host.getFactoryCount(), 1u);

    QeRnProxyObject proxy = {&a, &kKindA};
    EXPECT_EQ(host.resolveHandle(&proxy), reinterpret_cast<QeRnObject*>(&a));
    EXPECT_EQ(host.resolveHandle(nullptr), nullptr);
    EXPECT_EQ(host.getAllocator(), &pool);
    EXPECT_EQ(host.allocateJobDescriptors(1), nullptr) << "no batch outside a pass";
    EXPECT_EQ(host.allocateFrameMemory(16), nullptr);
    host.clear();
    EXPECT_EQ(host.getPluginCount(), 0u);
    EXPECT_EQ(host.getFactoryCount(), 0u);
}

TEST(QeRnPluginHost, APluginRegistersWithThePublishedHostAndUndoesItAtDestruction)
{
    qetest::QeTestHeap pool("host");
    QeRnPluginHost host(pool, nullptr, nullptr);
    qeRnSetPluginHost(&host);
    NullFactory factory;
    {
        SelfRegistering plugin(&factory);
        EXPECT_EQ(plugin.getAllocator(), &pool) << "no pool given: the host's";
        EXPECT_EQ(host.getPluginCount(), 1u);
        EXPECT_EQ(host.findFactory(&kKindA), &factory);
    }
    EXPECT_EQ(host.getPluginCount(), 0u);
    EXPECT_EQ(host.findFactory(&kKindA), nullptr);
    qeRnSetPluginHost(nullptr);
}

TEST(QeRnPluginHost, JobDescriptorsGrowByAtLeastWhatIsMissingAndOldOnesStayValid)
{
    qetest::QeTestHeap pool("host", 1u << 20);
    QeJobBatch batch(&pool, nullptr, 4, 5, 256); // below 10: a tenth would add nothing
    QeRnPluginHost host(pool, nullptr, nullptr);
    const uint32_t hostBlocks = pool.liveCount();
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    host.setJobBatch(&batch);
    QeJob* first = host.allocateJobDescriptors(3);
    ASSERT_NE(first, nullptr);
    first->userData = 42;
    QeErrnoScope errors;
    QeJob* more = host.allocateJobDescriptors(3);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(errors.code, QE_ENOSPC) << "growth is recorded";
    EXPECT_TRUE(batch.grown);
    EXPECT_GE(batch.jobCapacity, 7u);
    EXPECT_EQ(first->userData, 42u) << "a command still pointing at the old array reads valid memory";
    EXPECT_EQ(batch.jobs[0].userData, 42u) << "taken records were copied over";
    EXPECT_EQ(more, batch.jobs + 3);
    batch.freeRetired();
    EXPECT_EQ(batch.retiredCount, 0u);
    host.setJobBatch(nullptr);
    batch.release();
    EXPECT_EQ(pool.liveCount(), hostBlocks) << "the batch gave everything back";
}

// The textures lent by handle: each handle holds the texture published last, a withdrawal by a
// texture no longer lent leaves the one that is, handles never repeat, and a full table refuses.
TEST(QeRnTextureObjects, AHandleLendsTheTexturePublishedLastUntilThatOneIsWithdrawn)
{
    QeRnTextureObjects lent;
    const QeGfxObject* first = reinterpret_cast<const QeGfxObject*>(uintptr_t(0x1000));
    const QeGfxObject* second = reinterpret_cast<const QeGfxObject*>(uintptr_t(0x2000));
    const uint64_t a = qeRnNewTextureObjectHandle();
    const uint64_t b = qeRnNewTextureObjectHandle();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(lent.publish(0, first), QE_EINVAL);
    EXPECT_EQ(lent.publish(a, nullptr), QE_EINVAL);
    EXPECT_EQ(lent.find(a), nullptr);
    EXPECT_EQ(lent.find(0), nullptr);
    ASSERT_EQ(lent.publish(a, first), QE_OK);
    ASSERT_EQ(lent.publish(b, first), QE_OK);
    ASSERT_EQ(lent.publish(a, second), QE_OK); // remade: over the one before
    EXPECT_EQ(lent.size(), 2u);
    EXPECT_EQ(lent.find(a), second);
    lent.withdraw(a, first); // the old object going after the new one lent its own
    EXPECT_EQ(lent.find(a), second);
    lent.withdraw(a, second);
    EXPECT_EQ(lent.find(a), nullptr);
    EXPECT_EQ(lent.find(b), first) << "the one moved into the gap";

    for (uint32_t i = lent.size(); i < QeRnTextureObjects::kMaxObjects; ++i)
        ASSERT_EQ(lent.publish(qeRnNewTextureObjectHandle(), first), QE_OK);
    EXPECT_EQ(lent.publish(qeRnNewTextureObjectHandle(), first), QE_ENOSPC);
    EXPECT_EQ(lent.publish(b, second), QE_OK) << "a handle already lent is replaced, full or not";
}

// The host's table is its own, so a renderer made after another lends nothing at first.
TEST(QeRnTextureObjects, EachHostLendsOnlyWhatWasPublishedInIt)
{
    qetest::QeTestHeap heap("hosts");
    QeRnPluginHost first(heap, nullptr, nullptr);
    QeRnPluginHost second(heap, nullptr, nullptr);
    const uint64_t handle = qeRnNewTextureObjectHandle();
    ASSERT_EQ(first.getTextureObjects().publish(handle, reinterpret_cast<const QeGfxObject*>(uintptr_t(0x10))), QE_OK);
    EXPECT_EQ(second.getTextureObjects().find(handle), nullptr);
}
