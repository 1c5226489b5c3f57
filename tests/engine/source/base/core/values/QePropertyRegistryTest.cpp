/*
 * Exercises a registry through which handles read and write properties named by paths such as
 * "kart_0.speed". The first acquire of a path asks the group's provider to bind it, and later ones
 * share that record. A property bound without a block is written at once; one bound to a block has
 * its writes queued until swap and then commit, which also calls the watcher. Released or removed
 * records stay in place until the collect calls free them. Several tests depend on that order of
 * release, swap, commit and collect.
 */
#include "base/core/values/QePropertyRegistry.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/values/QePropertyBlock.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// A provider that binds "speed" (float), "lap" (int64, deferred, watched) and "tuning" (a value
// object) of its group when asked, and counts how often it was asked.
struct KartProvider : QePropertyProvider {
    float speed = 1.5f;
    int64_t lap = 0;
    int asked = 0;
    uint32_t watcherKey = 0;
    int watcherCalls = 0;
    const char* group;
    // This has to be the name of a block that is already registered, otherwise adding the watcher
    // and binding "lap" fail with QE_ENOENT. The fixture registers it before the group.
    const char* deferredBlock = "update-thread";

    // A property without an address: the registry reads and writes it through get and set, and
    // getPointer refuses it.
    struct Tuning : QePropertyValue {
        uint32_t stored = 7;
        int sets = 0;
        uint32_t size() const override { return 4; }
        QEerrno set(const void* bytes, uint32_t) override
        {
            memcpy(&stored, bytes, 4);
            ++sets;
            return QE_OK;
        }
        QEerrno get(void* out, uint32_t) const override
        {
            memcpy(out, &stored, 4);
            return QE_OK;
        }
    } tuning;

    explicit KartProvider(const char* groupName) : group(groupName) {}

    // The registry hands back the user pointer given to addWatcher, which is the provider itself.
    static void onLapChanged(void* user) { ++static_cast<KartProvider*>(user)->watcherCalls; }

    // The provider receives a hash, not a name, so it builds the id of each child it knows and
    // compares. With no match it returns QE_ENOENT, which becomes the error of the acquire that
    // asked.
    QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& root, uint32_t pathHash) override
    {
        ++asked;
        QePropertyId id;
        registry.makeChildId(&id, root, "speed");
        if (id.pathHash == pathHash)
            return registry.bind(root, "speed", &speed, sizeof(speed), nullptr);
        registry.makeChildId(&id, root, "lap");
        if (id.pathHash == pathHash) {
            // The watcher comes first because bindWatched needs its key and refuses an unknown
            // one. Both name the same block, so the call happens when that block commits the
            // write.
            QEerrno err = registry.addWatcher(&watcherKey, root, "lap", {&onLapChanged, this}, deferredBlock);
            if (err != QE_OK)
                return err;
            return registry.bindWatched(root, "lap", &lap, sizeof(lap), watcherKey, deferredBlock);
        }
        registry.makeChildId(&id, root, "tuning");
        if (id.pathHash == pathHash)
            return registry.bindValue(root, "tuning", &tuning, nullptr);
        return QE_ENOENT;
    }
};

struct Fixture {
    QeTestPool pool;
    // The registry allocates from the pool, so it is declared after it and destroyed before it.
    QePropertyRegistry registry{pool};
    KartProvider kart{"kart_0"};
    QePropertyBlock* block = nullptr;

    explicit Fixture(uint32_t queueBytes = 30720)
    {
        block = QePropertyBlock::create(pool, queueBytes);
        EXPECT_EQ(registry.registerBlock(block, "update-thread"), QE_OK);
        EXPECT_EQ(registry.registerGroup(&kart, "kart_0"), QE_OK);
    }
    void frame() // the module's synchronise, then its next update
    {
        // swap makes the half that was being filled the one commit applies, so it has to come
        // first; later writes wait for the next frame. Collecting in between is possible because
        // records with queued writes are kept.
        block->swap();
        registry.collectRecords();
        registry.collectWatchers();
        block->commit();
    }
};

// The result of an acquire is read from the error scope, which must be open before fn runs. The
// code stays QE_OK if nothing was reported.
QEerrno lastError(void (*fn)(Fixture&, QePropertyHandle*), Fixture& f, QePropertyHandle* h)
{
    QeErrnoScope scope;
    fn(f, h);
    return scope.code;
}

} // namespace

TEST(QePropertyRegistry, ChildIdsContinueThePathHash)
{
    QeTestPool pool;
    QePropertyRegistry registry(pool);
    // For a bare group name the group hash and the path hash are the same.
    const QePropertyId root = {qeHashDjb2("a", 1), qeHashDjb2("a", 1)};
    QePropertyId b, c;
    registry.makeChildId(&b, root, "b");
    registry.makeChildId(&c, b, "c");
    EXPECT_EQ(c.groupHash, root.groupHash);
    // The hash runs from left to right, so continuing from the parent's value with a point and the
    // child name gives the same result as hashing "a.b.c" whole. The group hash stays that of the
    // root at each level.
    EXPECT_EQ(c.pathHash, qeHashDjb2("a.b.c", 5));
}

TEST(QePropertyRegistry, AcquireCases)
{
    struct Case {
        const char* what;
        void (*run)(Fixture& f, QePropertyHandle* h);
        QEerrno recorded;
        bool valid;
    };
    const Case cases[] = {
        {"reader of a bound property", [](Fixture& f, QePropertyHandle* h) { f.registry.acquire(h, "kart_0", "speed", 0); },
         QE_OK, true},
        {"by dotted name", [](Fixture& f, QePropertyHandle* h) { f.registry.acquireByName(h, "kart_0.speed", 1); },
         QE_OK, true},
        {"unknown group", [](Fixture& f, QePropertyHandle* h) { f.registry.acquireByName(h, "kart_9.speed", 0); },
         QE_ENOENT, false},
        {"unknown member", [](Fixture& f, QePropertyHandle* h) { f.registry.acquireByName(h, "kart_0.wings", 0); },
         QE_ENOENT, false},
        {"no point in the path", [](Fixture& f, QePropertyHandle* h) { f.registry.acquireByName(h, "kart_0", 0); },
         QE_ENOENT, false},
        {"second writer",
         [](Fixture& f, QePropertyHandle* h) {
             // The first writer is not released, so the second is refused: a property has one
             // writer at a time.
             QePropertyHandle first;
             f.registry.acquireByName(&first, "kart_0.speed", 1);
             f.registry.acquireByName(h, "kart_0.speed", 1);
         },
         QE_EDOOFUS, false},
        {"reader beside a writer",
         [](Fixture& f, QePropertyHandle* h) {
             // The single-writer rule does not keep readers out.
             QePropertyHandle first;
             f.registry.acquireByName(&first, "kart_0.speed", 1);
             f.registry.acquireByName(h, "kart_0.speed", 0);
         },
         QE_OK, true},
        {"removed group",
         [](Fixture& f, QePropertyHandle* h) {
             // The held handle keeps the removed record from being collected. Registering the
             // group again does not revive that record, so the path is refused with QE_EPERM until
             // it has been collected.
             QePropertyHandle held;
             f.registry.acquireByName(&held, "kart_0.speed", 0);
             f.registry.unregisterGroup("kart_0");
             f.registry.registerGroup(&f.kart, "kart_0");
             f.registry.acquireByName(h, "kart_0.speed", 0);
         },
         QE_EPERM, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new fixture, since the cases leave handles open and remove groups.
        Fixture f;
        QePropertyHandle h;
        EXPECT_EQ(lastError(c.run, f, &h), c.recorded) << c.what;
        EXPECT_EQ(h.isValid(), c.valid) << c.what;
        if (!c.valid) {
            // A failed acquire clears the handle, so releasing it is refused and cannot lower the
            // use count of some other record.
            EXPECT_EQ(h.pathHash, 0u) << c.what;
            EXPECT_EQ(f.registry.release(&h), QE_EINVAL) << c.what;
        }
    }
}

TEST(QePropertyRegistry, ProviderIsAskedOnceAndRecordsAreCollected)
{
    Fixture f;
    QePropertyHandle a, b;
    f.registry.acquireByName(&a, "kart_0.speed", 0);
    f.registry.acquireByName(&b, "kart_0.speed", 0);
    // The second acquire found the existing record and only raised its use count to 2, so the
    // provider was not asked again.
    EXPECT_EQ(f.kart.asked, 1);
    EXPECT_EQ(f.registry.record(a.recordIndex)->useCount, 2);
    EXPECT_EQ(f.registry.collectRecords(), 0u);
    EXPECT_EQ(f.registry.release(&a), QE_OK);
    EXPECT_EQ(f.registry.release(&b), QE_OK);
    // Release only lowers the count. The record goes away here, once nobody uses it, and the
    // return value is the number freed.
    EXPECT_EQ(f.registry.collectRecords(), 1u);
    EXPECT_EQ(f.registry.recordCount(), 0u);
    f.registry.acquireByName(&a, "kart_0.speed", 0);
    EXPECT_EQ(f.kart.asked, 2); // registered afresh, on the freed record
    EXPECT_EQ(a.recordIndex, 0);
    f.registry.release(&a);
}

TEST(QePropertyRegistry, ImmediateReadsAndWrites)
{
    Fixture f;
    QePropertyHandle w, r, v;
    f.registry.acquireByName(&w, "kart_0.speed", QE_PROPERTY_WRITER);
    f.registry.acquireByName(&r, "kart_0.speed", QE_PROPERTY_READER);
    f.registry.acquireByName(&v, "kart_0.tuning", QE_PROPERTY_WRITER);
    const float fast = 9.0f;
    uint8_t wide[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(f.registry.setRaw(w, wide, 5), QE_EINVAL); // one byte too many: nothing written
    EXPECT_EQ(f.kart.speed, 1.5f);
    // The right to write belongs to the handle, not to the property: the writer's handle succeeds
    // on the same record just below.
    EXPECT_EQ(f.registry.setRaw(r, &fast, 4), QE_EPERM);
    EXPECT_EQ(f.registry.setRaw(w, &fast, 4), QE_OK);
    EXPECT_EQ(f.kart.speed, 9.0f);
    float read = 0;
    EXPECT_EQ(f.registry.getRaw(r, &read, 4), QE_OK);
    EXPECT_EQ(read, 9.0f);
    EXPECT_EQ(f.registry.getRaw(r, &read, 8), QE_EINVAL);
    void* address = nullptr;
    EXPECT_EQ(f.registry.getPointer(r, &address), QE_OK);
    // The pointer leads straight to the provider's own field, not to a copy.
    EXPECT_EQ(address, &f.kart.speed);
    EXPECT_EQ(f.registry.getPointer(v, &address), QE_EINVAL); // a value object has no memory

    QeValueBox* value = qeValueTypeUInt32()->createValue(f.pool);
    value->fromText("42");
    EXPECT_EQ(f.registry.setValue(v, *value), QE_OK);
    EXPECT_EQ(f.kart.tuning.stored, 42u);
    // The box is set to 0 first, so the 42 found afterwards can only come from getValue.
    value->fromText("0");
    EXPECT_EQ(f.registry.getValue(v, *value), QE_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(value->data()), 42u);
    QeValueBox::destroy(value);

    QePropertyHandle invalid = {0, 1, -1};
    EXPECT_EQ(f.registry.setRaw(invalid, &fast, 4), QE_EINVAL);
    EXPECT_EQ(f.registry.getRaw(invalid, &read, 4), QE_EINVAL);
    for (QePropertyHandle* h : {&w, &r, &v})
        EXPECT_EQ(f.registry.release(h), QE_OK);
    // A successful release makes the handle invalid, so a second one cannot lower the count twice.
    EXPECT_EQ(f.registry.release(&w), QE_EINVAL) << "released twice";
}

TEST(QePropertyRegistry, DeferredWriteShowsAfterSwapAndCommitWithOneWatcherCall)
{
    Fixture f;
    QePropertyHandle w;
    f.registry.acquireByName(&w, "kart_0.lap", QE_PROPERTY_WRITER);
    ASSERT_TRUE(w.isValid());
    for (int64_t lap = 1; lap <= 3; ++lap)
        ASSERT_EQ(f.registry.setRaw(w, &lap, 8), QE_OK);
    int64_t seen = -1;
    // getRaw reads the provider's memory and does not look into the queue, so even the writer
    // still sees the old value.
    f.registry.getRaw(w, &seen, 8);
    EXPECT_EQ(seen, 0) << "not before the swap";
    f.block->commit(); // a commit before the swap applies nothing
    EXPECT_EQ(f.kart.lap, 0);
    EXPECT_EQ(f.kart.watcherCalls, 0);
    // Writes are applied in the order they were queued, so 1, 2, 3 leaves 3. The watcher is called
    // once for the commit, not once per write.
    f.frame();
    EXPECT_EQ(f.kart.lap, 3);
    EXPECT_EQ(f.kart.watcherCalls, 1);
    f.frame(); // nothing new
    EXPECT_EQ(f.kart.watcherCalls, 1);
    f.registry.release(&w);
}

TEST(QePropertyRegistry, QueueHalfLimitsWritesPerFrame)
{
    Fixture f; // 30720 bytes: 15360 per half, 16 bytes per 8-byte write
    EXPECT_EQ(f.block->getHalfBytes(), 15360u);
    QePropertyHandle w;
    f.registry.acquireByName(&w, "kart_0.lap", QE_PROPERTY_WRITER);
    int64_t lap = 0;
    // 15360 / 16 is 960, yet only 959 writes fit: the last one would fill the half to its final
    // byte and is refused. A refused write adds nothing to the pending bytes.
    for (int i = 1; i < 960; ++i) {
        lap = i;
        ASSERT_EQ(f.registry.setRaw(w, &lap, 8), QE_OK) << i;
    }
    lap = 960;
    EXPECT_EQ(f.registry.setRaw(w, &lap, 8), QE_ENOMEM);
    EXPECT_EQ(f.block->getPendingBytes(), 959u * 16u);
    f.frame();
    EXPECT_EQ(f.kart.lap, 959);
    // The swap in frame has moved writing over to the other half, which is empty.
    EXPECT_EQ(f.registry.setRaw(w, &lap, 8), QE_OK) << "the next frame has room again";
    f.registry.release(&w);
}

TEST(QePropertyRegistry, QueueingFromManyThreads)
{
    Fixture f;
    QePropertyHandle w;
    f.registry.acquireByName(&w, "kart_0.lap", QE_PROPERTY_WRITER);
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                // Each value carries its thread in the thousands and its step, below 400, in the
                // last three digits.
                int64_t value = t * 1000 + i;
                if (f.block->queueWrite(uint32_t(w.recordIndex), 8, &value) == QE_OK)
                    ++accepted;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // The threads make 1600 attempts for 959 places, so a lost or doubled reservation would change
    // this count or the pending bytes.
    EXPECT_EQ(accepted.load(), 959);
    EXPECT_EQ(f.block->getPendingBytes(), 959u * 16u);
    f.frame();
    // Which thread wrote last is not fixed, so the check is only that the value has a form some
    // thread wrote: 2399 leaves 399.
    EXPECT_EQ(f.kart.lap % 1000 < 400, true);
    f.registry.release(&w);
}

TEST(QePropertyRegistry, UnregisteredGroupKeepsHandlesSafe)
{
    Fixture f;
    QePropertyHandle r, w;
    f.registry.acquireByName(&r, "kart_0.speed", QE_PROPERTY_READER);
    f.registry.acquireByName(&w, "kart_0.lap", QE_PROPERTY_WRITER);
    int64_t lap = 5;
    ASSERT_EQ(f.registry.setRaw(w, &lap, 8), QE_OK); // queued before the group goes
    EXPECT_EQ(f.registry.unregisterGroup("kart_0"), QE_OK);
    EXPECT_EQ(f.registry.unregisterGroup("kart_0"), QE_ENOENT);
    EXPECT_FALSE(f.registry.hasGroup("kart_0"));
    float speed;
    // The handle outlives its group, and the read now fails instead of touching the provider's
    // memory.
    EXPECT_EQ(f.registry.getRaw(r, &speed, 4), QE_ENOENT);
    // Both handles are still held, so the collect calls inside frame free nothing here.
    f.frame(); // the queued write finds its record removed and is skipped
    EXPECT_EQ(f.kart.lap, 0);
    EXPECT_EQ(f.kart.watcherCalls, 0);
    EXPECT_EQ(f.registry.release(&r), QE_OK);
    EXPECT_EQ(f.registry.release(&w), QE_OK);
    // The two records are those of speed and lap, and the one watcher is lap's. They could only go
    // after both handles were released.
    EXPECT_EQ(f.registry.collectRecords(), 2u);
    EXPECT_EQ(f.registry.collectWatchers(), 1u);
    // Collected: the path can come back with its group.
    ASSERT_EQ(f.registry.registerGroup(&f.kart, "kart_0"), QE_OK);
    f.registry.acquireByName(&r, "kart_0.speed", QE_PROPERTY_READER);
    EXPECT_TRUE(r.isValid());
    f.registry.release(&r);
}

TEST(QePropertyRegistry, RegistrationFailures)
{
    Fixture f;
    // Built by hand to call the registration functions directly, without going through a provider.
    QePropertyId root = {qeHashDjb2("kart_0", 6), qeHashDjb2("kart_0", 6)};
    QePropertyId nowhere = {1, 1};
    uint8_t memory[4];
    uint32_t key = 99;
    // 65536 is one more than 16 bits can hold.
    EXPECT_EQ(f.registry.bind(root, "big", memory, 65536, nullptr), QE_EOVERFLOW);
    EXPECT_EQ(f.registry.bind(nowhere, "x", memory, 4, nullptr), QE_ENOENT);
    EXPECT_EQ(f.registry.bind(root, "x", memory, 4, "no-such-block"), QE_ENOENT);
    // Neither key belongs to a watcher. Zero is also what a failed addWatcher leaves behind, so a
    // caller that ignores that failure still cannot bind.
    EXPECT_EQ(f.registry.bindWatched(root, "x", memory, 4, 0, nullptr), QE_ENOENT);
    EXPECT_EQ(f.registry.bindWatched(root, "x", memory, 4, 1234, nullptr), QE_ENOENT);
    EXPECT_EQ(f.registry.addWatcher(&key, root, "x", {nullptr, nullptr}, "no-such-block"), QE_ENOENT);
    // The key was 99 before the call, so the failure wrote the zero.
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(f.registry.registerGroup(&f.kart, "kart_0"), QE_EEXIST);
    f.pool.failAfter(0);
    EXPECT_EQ(f.registry.bind(root, "x", memory, 4, nullptr), QE_ENOMEM);
    EXPECT_EQ(f.registry.addWatcher(&key, root, "y", {nullptr, nullptr}, "update-thread"), QE_ENOMEM);
    f.pool.failAfter(-1);
    EXPECT_EQ(f.registry.bind(root, "x", memory, 4, nullptr), QE_OK);
    // Only the last bind succeeded, and the failed ones left no records behind.
    EXPECT_EQ(f.registry.recordCount(), 1u);
}

TEST(QePropertyRegistry, BlockListIsBounded)
{
    QeTestPool pool;
    QePropertyRegistry registry(pool);
    char name[16];
    for (uint32_t i = 0; i < QePropertyRegistry::kMaxBlocks; ++i) {
        snprintf(name, sizeof(name), "b%u", i);
        ASSERT_EQ(registry.registerBlock(QePropertyBlock::create(pool, 256), name), QE_OK);
    }
    const int before = pool.getLiveCount();
    // registerBlock takes over the block even when it refuses it, so the caller must not destroy
    // it afterwards.
    EXPECT_EQ(registry.registerBlock(QePropertyBlock::create(pool, 256), "one more"), QE_ENOMEM);
    EXPECT_EQ(pool.getLiveCount(), before) << "the refused block was destroyed";
}

TEST(QePropertyRegistry, RecordWithAWriteInEitherHalfIsNotCollected)
{
    Fixture f;
    QePropertyHandle w;
    f.registry.acquireByName(&w, "kart_0.lap", QE_PROPERTY_WRITER);
    int64_t lap = 1;
    f.registry.setRaw(w, &lap, 8);
    // Each half now gets one write: 1 waits for the commit and 2 goes into the half being filled.
    f.block->swap();
    lap = 2;
    f.registry.setRaw(w, &lap, 8); // into the other half
    f.block->commit();              // applies 1
    EXPECT_EQ(f.kart.lap, 1);
    f.registry.release(&w);
    // Queued writes name their record by index, and freed indexes are used again. Collecting the
    // record now could send the 2 to another property.
    EXPECT_EQ(f.registry.collectRecords(), 0u) << "2 is still queued";
    f.block->swap();
    f.block->commit();
    EXPECT_EQ(f.kart.lap, 2);
    EXPECT_EQ(f.registry.collectRecords(), 1u);
}

// Writes and reads through handles from one thread while another registers groups, properties
// and blocks: the record and block storage must not move under the reader.
TEST(QePropertyRegistry, HandlesStayUsableWhileAnotherThreadRegisters)
{
    // Nobody swaps during this test, so even this larger queue can fill up: a half of 524288 bytes
    // takes 32767 writes of 16 bytes, and setRaw returns QE_ENOMEM from then on.
    Fixture f(1u << 20);
    QePropertyHandle lap, speed;
    f.registry.acquireByName(&lap, "kart_0.lap", QE_PROPERTY_WRITER);
    f.registry.acquireByName(&speed, "kart_0.speed", QE_PROPERTY_WRITER);
    ASSERT_TRUE(lap.isValid());
    ASSERT_TRUE(speed.isValid());

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // This thread only counts failures, and the main thread checks the count after the join. The
    // speed is never written, so each read must give 1.5 and the pointer must stay the same.
    std::thread user([&] {
        int64_t value = 0;
        float read = 0.0f;
        void* pointer = nullptr;
        while (!stop.load()) {
            ++value;
            const QEerrno queued = f.registry.setRaw(lap, &value, 8);
            if (queued != QE_OK && queued != QE_ENOMEM) // a full half is fine
                ++failures;
            if (f.registry.getRaw(speed, &read, sizeof(read)) != QE_OK || read != 1.5f)
                ++failures;
            if (f.registry.getPointer(speed, &pointer) != QE_OK || pointer != &f.kart.speed)
                ++failures;
        }
    });

    const int groupCount = 3000;
    std::vector<std::unique_ptr<KartProvider>> karts;
    std::vector<std::string> names;
    karts.reserve(groupCount);
    // Each provider keeps the c_str pointer of its name. A short string can hold its characters
    // inside the string object, so the vector must not move its elements; reserving prevents that.
    // The providers themselves are on the heap and stay put.
    names.reserve(groupCount);
    char text[32];
    for (int i = 1; i < groupCount; ++i) {
        snprintf(text, sizeof(text), "g%d", i);
        names.emplace_back(text);
        karts.push_back(std::make_unique<KartProvider>(names.back().c_str()));
        bool ok = f.registry.registerGroup(karts.back().get(), text) == QE_OK;
        QePropertyHandle h;
        snprintf(text, sizeof(text), "g%d.speed", i);
        // This handle is never released, so its record remains for the count at the end.
        f.registry.acquireByName(&h, text, QE_PROPERTY_READER);
        ok = ok && h.isValid();
        if (i % 16 == 0) { // grows the block list too
            snprintf(text, sizeof(text), "b%d", i);
            ok = ok && f.registry.registerBlock(QePropertyBlock::create(f.pool, 256), text) == QE_OK;
        }
        if (!ok) { // no early return: the other thread must be joined
            ADD_FAILURE() << "registering group " << i;
            break;
        }
    }
    stop.store(true);
    user.join();
    EXPECT_EQ(failures.load(), 0);
    // The loop starts at 1 and adds 2999 speed records; with the fixture's lap and speed that
    // makes 3001.
    EXPECT_EQ(f.registry.recordCount(), uint32_t(groupCount + 1));
    f.registry.release(&lap);
    f.registry.release(&speed);
}
