/*
 * Tests intrusive reference counting: the counted pointer, arrays of counted pointers, and the
 * functions that release a range of raw pointers. Shared objects raise a global counter when they
 * die, and tests compare it and getRefCount() with the expected holdings. An object starts with no
 * references and is deleted when its last one goes, so tests that use raw pointers take their
 * references by hand first. The final test releases the same objects from several threads.
 */
#include "base/core/containers/QeRefCounted.h"

#include "base/core/containers/QeArray.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Atomic because the threaded test deletes objects from several threads at once. Each test resets
// it before creating objects.
std::atomic<int> deleted{0};

class Shared : public QeRefCounted {
public:
    explicit Shared(int v) : value(v) {}
    int value;

protected:
    // Protected, so a test cannot delete a Shared directly or put one on the stack; it dies
    // through its last release.
    ~Shared() override { deleted.fetch_add(1); }
};

// An object that holds references of its own: its deletion releases them.
class Holder : public QeRefCounted {
public:
    explicit Holder(Shared* s) : held(s) {}
    QeCountedPtr<Shared> held;
};

typedef QeCountedPtr<Shared> SharedRef;

} // namespace

TEST(QeRefCounted, CountedPointersTakeAndDrop)
{
    deleted = 0;
    Shared* a = new Shared(1);
    Shared* b = new Shared(2);
    {
        SharedRef r1(a);
        // A new object has a count of zero, and the first counted pointer brings it to one.
        EXPECT_EQ(a->getRefCount(), 1u);
        SharedRef r2(r1);
        EXPECT_EQ(a->getRefCount(), 2u);
        SharedRef r3(std::move(r2)); // moves hold the same reference
        EXPECT_EQ(a->getRefCount(), 2u);
        EXPECT_EQ(r2.get(), nullptr);
        SharedRef rb(b);
        // Assignment drops the old target and takes the new one: b goes from 1 to 0 and is
        // deleted, while a rises from 2 to 3.
        rb = r1; // b loses its only reference
        EXPECT_EQ(deleted.load(), 1);
        EXPECT_EQ(a->getRefCount(), 3u);
        const SharedRef& same = rb;
        rb = same; // self-assignment keeps the reference
        EXPECT_EQ(a->getRefCount(), 3u);
        // Leaves r1 and rb as the holders of a, and the end of the scope deletes it.
        r3.reset();
        EXPECT_EQ(a->getRefCount(), 2u);
    }
    EXPECT_EQ(deleted.load(), 2);

    // Assigning from a reference that the object being dropped holds keeps the target alive.
    Shared* inner = new Shared(3);
    Holder* outer = new Holder(inner);
    QeCountedPtr<Holder> h(outer);
    SharedRef s(inner);
    // One reference belongs to s and one to the Holder's own member.
    EXPECT_EQ(inner->getRefCount(), 2u);
    h.reset(); // outer goes, its reference to inner with it
    EXPECT_EQ(inner->getRefCount(), 1u);
    // Deleting the Holder does not raise the counter, since only Shared's destructor does, and
    // inner is still held by s.
    EXPECT_EQ(deleted.load(), 2);
    s.reset();
    EXPECT_EQ(deleted.load(), 3);
}

TEST(QeRefCounted, ArraysOfCountedPointersKeepCountsThroughGrowthCopyAndShrink)
{
    deleted = 0;
    qetest::QeTestHeap pool("counted refs", 1 << 14);
    std::vector<Shared*> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(new Shared(i));
    {
        QeArray<SharedRef> a(pool);
        static_assert(sizeof(SharedRef) == sizeof(Shared*), "an array of counted pointers is an array of pointers");
        for (Shared* o : objects)
            ASSERT_EQ(a.pushBack(SharedRef(o)), QE_OK); // grows 1, 2, 3, 4, 6, 9, 13: moves take nothing
        // Had growth copied elements without dropping the old ones, counts would now be above one.
        for (Shared* o : objects)
            EXPECT_EQ(o->getRefCount(), 1u);
        {
            // Copying the array takes one more reference per element, and the end of this scope
            // gives them back.
            QeArray<SharedRef> copy(a);
            EXPECT_EQ(objects[9]->getRefCount(), 2u);
            EXPECT_EQ(copy.getCapacity(), a.getCapacity());
        }
        EXPECT_EQ(objects[9]->getRefCount(), 1u);
        EXPECT_EQ(a.eraseAt(0), QE_OK); // the element's reference goes, the object with it
        EXPECT_EQ(deleted.load(), 1);
        EXPECT_EQ(a[0].get(), objects[1]);
        // Nine elements are left, objects 1 to 9. Keeping four drops five more, so the counter
        // goes from 1 to 6.
        EXPECT_EQ(a.setCapacity(4, QE_NO_MAXIMUM), QE_OK); // drops 5..9
        EXPECT_EQ(deleted.load(), 6);
        // The temporary also holds object 2, so the object dies when the temporary does, at the
        // end of the statement. The last element fills the gap, turning 1, 2, 3, 4 into 1, 4, 3.
        EXPECT_EQ(a.removeValueUnordered(SharedRef(objects[2])), QE_OK);
        EXPECT_EQ(deleted.load(), 7);
        EXPECT_EQ(a[1].get(), objects[4]);
    }
    // The array's destructor released the last three: 7 + 3 = 10.
    EXPECT_EQ(deleted.load(), 10);
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRefCounted, ExhaustedPoolLeavesCountsAlone)
{
    deleted = 0;
    qetest::QeTestHeap pool("counted refs", 256);
    Shared* o = new Shared(0);
    QeArray<SharedRef> a(pool);
    // With 8-byte pointers this takes 160 of the 256 bytes. Growing by half to 30 needs another
    // 240 while the old block is still held, so the next push fails.
    ASSERT_EQ(a.setCapacity(20, QE_NO_MAXIMUM), QE_OK);
    for (int i = 0; i < 20; ++i)
        a.pushBack(SharedRef(o));
    EXPECT_EQ(a.pushBack(SharedRef(o)), QE_ENOMEM); // the temporary's reference goes back
    EXPECT_EQ(o->getRefCount(), 20u);
    QeArray<SharedRef> copy(a); // cannot be had: left empty, no references taken
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(o->getRefCount(), 20u);
    // Drops twenty references to one object, which must be deleted once.
    a.setCapacity(0, QE_NO_MAXIMUM);
    EXPECT_EQ(deleted.load(), 1);
}

TEST(QeRefCounted, ReleaseRangeOverRawPointers)
{
    struct Case {
        const char* what;
        // The range is half open: last is not released.
        uint32_t first, last;
        int deletedAfter;
        uint32_t countOfShared;
    };
    // Holdings: [a, shared, null, b, shared]; shared holds 2 references plus the test's own.
    const Case cases[] = {
        {"whole range", 0, 5, 2, 1},
        {"empty range", 2, 2, 0, 3},
        {"null only", 2, 3, 0, 3},
        {"tail", 3, 5, 1, 2},
        {"head", 0, 2, 1, 2},
    };
    // Both release functions must give the same results for the same ranges.
    for (bool locked : {false, true}) {
        for (const Case& c : cases) {
            deleted = 0;
            Shared* a = new Shared(1);
            Shared* b = new Shared(2);
            Shared* shared = new Shared(3);
            Shared* holdings[] = {a, shared, nullptr, b, shared};
            for (Shared* p : holdings)
                if (p != nullptr)
                    p->addRef();
            // The test's own reference keeps shared alive after the whole range is released, so
            // its count can still be read.
            shared->addRef();
            if (locked)
                qeReleaseRefRangeLocked(holdings + c.first, holdings + c.last);
            else
                qeReleaseRefRange(holdings + c.first, holdings + c.last);
            EXPECT_EQ(deleted.load(), c.deletedAfter) << c.what << (locked ? " locked" : "");
            EXPECT_EQ(shared->getRefCount(), c.countOfShared) << c.what << (locked ? " locked" : "");
            // Give back what the case left.
            for (uint32_t i = 0; i < 5; ++i)
                if ((i < c.first || i >= c.last) && holdings[i] != nullptr)
                    holdings[i]->releaseRef();
            // The test's own reference is the last one, so shared now dies and the counter reaches
            // three in each case.
            shared->releaseRef();
            EXPECT_EQ(deleted.load(), 3) << c.what;
        }
    }
}

TEST(QeRefCounted, LockedReleasesFromManyThreadsDeleteEachObjectOnce)
{
    deleted = 0;
    const int kObjects = 200, kThreads = 4;
    std::vector<Shared*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new Shared(i));
        // One reference per thread, taken before the threads start. Each thread later releases the
        // whole array once, so an object dies on the fourth release, whichever thread makes it.
        for (int t = 0; t < kThreads; ++t)
            objects.back()->addRef();
    }
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing t while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&objects, t] {
            // Even threads use the locked function and odd ones the plain one on the same objects,
            // so the two must work together on one count.
            if (t % 2 == 0)
                qeReleaseRefRangeLocked(objects.data(), objects.data() + objects.size());
            else
                qeReleaseRefRange(objects.data(), objects.data() + objects.size());
        });
    // The counter is final only after the joins. A total of 200 shows that no object was missed or
    // deleted twice.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(deleted.load(), kObjects);
}
