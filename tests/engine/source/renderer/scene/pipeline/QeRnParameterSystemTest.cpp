// The parameter system: scopes, shader symbols and scope lists; the build's ranges, the writes
// through them, and the mends for a second build and for a build that runs out of memory.
#include "renderer/scene/pipeline/QeRnParameterSystem.h"

#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace qevo;

TEST(QeRnParameterSystem, ScopesAreNumberedInDeclarationOrder)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        // The inner block destroys the system before the heap is checked, so the final count of
        // live blocks shows whether it gave everything back. The other tests here use the same
        // shape.
        QeRnParameterSystem system(pool);
        ASSERT_NE(system.getDefaultScope(), nullptr);
        EXPECT_STREQ(system.getDefaultScope()->name, "IxoDefaultGlobal");
        EXPECT_EQ(system.addScope("player1"), QE_OK);
        EXPECT_EQ(system.addScope("player2"), QE_OK);
        // A repeated name is refused and uses up no number, so player2 still gets index 2, after
        // the default scope at 0 and player1 at 1. Lookup is case-sensitive.
        EXPECT_EQ(system.addScope("player1"), QE_EEXIST);
        EXPECT_EQ(system.findScope("player2")->scopeIndex, 2u);
        EXPECT_EQ(system.findScope("Player2"), nullptr);
        EXPECT_EQ(system.getScopeCount(), 3u);

        EXPECT_EQ(system.registerShaderSymbol("g_shadow"), QE_OK);
        // Unlike a scope, a symbol registered twice is no error; the second call just leaves the
        // count at 1.
        EXPECT_EQ(system.registerShaderSymbol("g_shadow"), QE_OK);
        EXPECT_EQ(system.getSymbolCount(), 1u);
        EXPECT_FALSE(system.hasSymbol("g_other"));
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

// A request gets the first list that holds all the scopes it names, even if that list holds more.
// A new list is made when none does, with the default scope put in front of the named ones.
TEST(QeRnParameterSystem, ScenesShareTheFirstListHoldingTheirScopes)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        QeRnParameterSystem system(pool);
        system.addScope("player1");
        system.addScope("player2");
        const char* p1[] = {"player1"};
        const char* p2[] = {"player2"};
        const char* both[] = {"player2", "player1", "nobody"};
        QeRnScopeList* first = system.getScopeList(p1, 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->entries->size(), 2u);
        EXPECT_EQ((*first->entries)[0], system.getDefaultScope());
        EXPECT_EQ(system.getScopeList(nullptr, 0), first) << "no names: the first list, even [default, player1]";
        QeRnScopeList* second = system.getScopeList(p2, 1);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->listIndex, 1u);
        QeRnScopeList* third = system.getScopeList(both, 3);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->entries->size(), 3u) << "a name that is no scope is left out";
        // Both the second and the third list hold player2 by now; the lower index wins, so lists
        // handed out earlier stay stable.
        EXPECT_EQ(system.getScopeList(p2, 1), second);
        EXPECT_EQ(system.getScopeListCount(), 3u);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

// ---- The build, ranges and writes.

namespace {

// A constant block with fixed entries, standing in for a device block.
template <class Base>
class TestBlock : public Base {
public:
    TestBlock(std::initializer_list<QeGfxConstantBlockEntry> list) : entries(list) {}
    // There is no bounds check: index must be below getEntryCount(). The pointer leads into the
    // entries vector, which must not change while a system uses the block.
    const QeGfxConstantBlockEntry* getEntry(uint32_t index) const override { return &entries[index]; }
    uint32_t getEntryCount() const override { return uint32_t(entries.size()); }
    int32_t getBaseRegister() const override { return -1; }
    // The sum over all entries. In PlayerSystem the vertex block has 4 + 1 = 5 registers and the
    // pixel block 1 + 1 = 2, which at 16 bytes each gives the 80 and 32 bytes checked in the
    // emitted commands.
    uint32_t getRegisterCount() const override
    {
        uint32_t n = 0;
        for (const QeGfxConstantBlockEntry& e : entries)
            n += e.registerCount;
        return n;
    }
    std::vector<QeGfxConstantBlockEntry> entries;
};
typedef TestBlock<QeGfxVSConstantBlock> VSBlock;
typedef TestBlock<QeGfxPSConstantBlock> PSBlock;

// The copies of `name` that list `list` holds, as seen through scope `scope`.
std::vector<const float*> copies(const QeRnParameterSystem& system, uint32_t scope, const char* name, uint32_t list)
{
    // An unknown name leads to a null range and an empty result. Callers take the first copy with
    // at(0), which throws on an empty vector, so a missing copy fails the test instead of reading
    // past the end.
    std::vector<const float*> out;
    const QeRnParameterRange* range = system.getRange(system.findParameter(scope, name));
    for (uint32_t i = 0; range != nullptr && i < range->count; ++i) {
        const QeRnParameterBinding& record = system.getRecords()[range->first + i];
        if (record.list == list)
            out.push_back(static_cast<const float*>(record.destination));
    }
    return out;
}

// The two test vectors differ in each component, so a partly written copy matches neither of them.
const float kOne[4] = {1, 2, 3, 4};
const float kTwo[4] = {5, 6, 7, 8};

// Two blocks and two scope lists: list 0 holds the default scope and player1, list 1 the default
// scope and player2. "g_shared" is in both blocks, so that one name has two places to write. The
// system is left unbuilt, so a test can register more before calling build.
struct PlayerSystem {
    explicit PlayerSystem(QeIAllocPool& pool) : system(pool)
    {
        system.addConstantBlock(&vs);
        system.addConstantBlock(&ps);
        system.addScope("player1");
        system.addScope("player2");
        const char* p1[] = {"player1"};
        const char* p2[] = {"player2"};
        first = system.getScopeList(p1, 1);
        second = system.getScopeList(p2, 1);
    }
    // The blocks are declared before the system, which receives their addresses, so they are
    // constructed earlier and destroyed later than it.
    VSBlock vs{{"g_matrix", 4}, {"g_shared", 1}};
    PSBlock ps{{"g_shared", 1}, {"g_colour", 1}};
    QeRnParameterSystem system;
    QeRnScopeList* first = nullptr;
    QeRnScopeList* second = nullptr;
};

} // namespace

TEST(QeRnParameterSystem, WithoutScopesEveryListSharesTheDefaultCopies)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        VSBlock vs{{"g_a", 1}};
        QeRnParameterSystem system(pool);
        system.addConstantBlock(&vs);
        QeRnScopeList* list = system.getScopeList(nullptr, 0);
        // Asking again without names returns the existing list, so scenes without scopes add no
        // further copies.
        EXPECT_EQ(system.getScopeList(nullptr, 0), list);
        ASSERT_EQ(system.build(nullptr), QE_OK);
        EXPECT_EQ(system.getScopeListCount(), 1u);
        const uint32_t index = system.findParameter(0, "g_a");
        ASSERT_NE(index, QeRnParameterSystem::NO_PARAMETER);
        system.setGroupVector(index, kOne);
        EXPECT_EQ(memcmp(copies(system, 0, "g_a", 0).at(0), kOne, 16), 0);
        EXPECT_EQ(system.findParameter(0, "g_missing"), QeRnParameterSystem::NO_PARAMETER);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnParameterSystem, APlayerScopeWritesOnlyItsListAndTheDefaultScopeWritesBoth)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        PlayerSystem p(pool);
        ASSERT_EQ(p.system.build(nullptr), QE_OK);
        const uint32_t player1 = p.system.findScope("player1")->scopeIndex;
        EXPECT_EQ(p.system.findParameter(player1, "g_colour") != QeRnParameterSystem::NO_PARAMETER, true);
        // The parameter itself exists for player1, but its range has no record in a list that
        // lacks the scope. That is what keeps player1's writes out of player2's storage.
        EXPECT_TRUE(copies(p.system, player1, "g_colour", 1).empty()) << "list 1 does not hold player1";

        // The default write goes first because it reaches both lists; player1's write then
        // replaces the copy in list 0 alone. In the other order the default write would overwrite
        // player1's value.
        p.system.setGroupVector(p.system.findParameter(0, "g_colour"), kOne);
        p.system.setGroupVector(p.system.findParameter(player1, "g_colour"), kTwo);
        EXPECT_EQ(memcmp(copies(p.system, 0, "g_colour", 0).at(0), kTwo, 16), 0) << "player1's copy";
        EXPECT_EQ(memcmp(copies(p.system, 0, "g_colour", 1).at(0), kOne, 16), 0) << "player2's copy untouched";

        // A name of both blocks: two records per list, and a list write reaches both.
        const uint32_t shared = p.system.findParameter(0, "g_shared");
        EXPECT_EQ(copies(p.system, 0, "g_shared", 1).size(), 2u);
        p.system.setListVector(shared, kTwo, 1);
        for (const float* copy : copies(p.system, 0, "g_shared", 1))
            EXPECT_EQ(memcmp(copy, kTwo, 16), 0);
        for (const float* copy : copies(p.system, 0, "g_shared", 0))
            EXPECT_NE(memcmp(copy, kTwo, 16), 0) << "the other list keeps its copies";

        // Sixteen different values, so a swapped or missing row of the four registers would show
        // in the 64-byte comparison.
        float matrix[16];
        for (int i = 0; i < 16; ++i)
            matrix[i] = float(i);
        p.system.setListMatrix(p.system.findParameter(0, "g_matrix"), matrix, 0);
        EXPECT_EQ(memcmp(copies(p.system, 0, "g_matrix", 0).at(0), matrix, 64), 0);

        // The scene's constant-block commands carry its list's row.
        alignas(16) uint8_t bytes[512];
        QeFrameBuffer buffer;
        buffer.setRange(bytes, sizeof(bytes));
        ASSERT_EQ(p.system.emitConstantBlocks(buffer, 1), QE_OK);
        uint16_t code;
        memcpy(&code, bytes, 2);
        EXPECT_EQ(code, QE_RN_CMD_VS_BLOCK_DATA);
        // The data starts 16 bytes into the command, and the matrix takes the first 64 of it. The
        // expected value is the one setListVector wrote to list 1 above, so that write must stay
        // before this check.
        EXPECT_EQ(memcmp(bytes + 16 + 64, kTwo, 16), 0) << "g_shared follows the matrix in list 1's row";
        EXPECT_EQ(buffer.used, 16u + 80 + 16 + 32) << "a vertex then a pixel block, each at a 16-byte data boundary";
        // 100 bytes have room for the vertex block's 16 + 80 = 96 but not for the pixel block's
        // 48, so the failure comes at the second block.
        buffer.setRange(bytes, 100);
        EXPECT_EQ(p.system.emitConstantBlocks(buffer, 1), QE_ENOMEM) << "a full buffer";
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnParameterSystem, NamedConstantsKeepTheirFirstRegistration)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        QeRnParameterSystem system(pool);
        // Rows are kept per scope list, so one list is requested before the build; without it
        // there would be no row 0 to look at.
        system.getScopeList(nullptr, 0);
        EXPECT_EQ(system.addNamedVector("g_bloom", kOne), 0u);
        EXPECT_EQ(system.addNamedVector("g_tone", kTwo), 1u);
        EXPECT_EQ(system.addNamedVector("g_bloom", kTwo), 0u) << "a known name keeps index and value";
        // Vectors and textures are numbered separately, so the first texture gets 0 although two
        // vectors exist. The names are shared between the kinds, which is why "g_tone" is refused
        // below.
        EXPECT_EQ(system.addNamedTexture("s_bloom", nullptr), 0u);
        EXPECT_EQ(system.addNamedTexture("g_tone", nullptr), QeRnParameterSystem::NO_PARAMETER) << "known as a vector";
        ASSERT_EQ(system.build(nullptr), QE_OK);
        EXPECT_EQ(memcmp(system.getVectorRow(0), kOne, 16), 0);
        // A row packs the named vectors in registration order, four floats each, so vector 1
        // starts at float 4.
        EXPECT_EQ(memcmp(system.getVectorRow(0) + 4, kTwo, 16), 0);
        ASSERT_NE(system.getNamedTextureRow(0), nullptr);
        EXPECT_EQ(system.getNamedTextureRow(0)[0], nullptr) << "no binding until one is needed";
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnParameterSystem, TextureSlotsGetBindingsOnFirstNeedAndSamplersOnlyWhereOneExists)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        QeRnParameterSystem system(pool);
        // The order of registration fixes the places in the symbol row: s_shadow is 0 and s_depth
        // is 1.
        system.registerShaderSymbol("s_shadow");
        system.registerShaderSymbol("s_depth");
        system.getScopeList(nullptr, 0);
        ASSERT_EQ(system.build(nullptr), QE_OK);
        // Made-up addresses, here and for the texture: the system may store and compare them but
        // must not read through them.
        QeGfxSamplerState* sampler = reinterpret_cast<QeGfxSamplerState*>(uintptr_t(0x40));
        system.setSampler(system.findParameter(0, "s_shadow"), sampler);
        EXPECT_EQ(system.getSymbolRow(0)[0], nullptr) << "setSampler without a binding changes nothing";

        QeGfxObject* texture = reinterpret_cast<QeGfxObject*>(uintptr_t(0x80));
        const QeRnTextureBinding binding{2, texture};
        // The first binding creates the slot, and after that a sampler has somewhere to go. The
        // unknown symbol name below is simply ignored.
        system.setTextureBinding(system.findParameter(0, "s_shadow"), &binding);
        system.setSymbolSampler("s_shadow", sampler);
        system.setSymbolSampler("s_unknown", sampler);
        const QeRnTextureBinding* slot = system.getSymbolRow(0)[0];
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->kind, 2u);
        EXPECT_EQ(slot->object, texture);
        EXPECT_EQ(slot->sampler, sampler);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
        // A null binding sets the kind to 0 but keeps the slot and its sampler, so the pointer
        // taken earlier may still be read.
        system.setTextureBinding(system.findParameter(0, "s_shadow"), nullptr);
        EXPECT_EQ(slot->kind, 0u);
        EXPECT_EQ(slot->sampler, sampler) << "the sampler stays";
        // A vector written at a slot's range never lands in the slot.
        system.setGroupVector(system.findParameter(0, "s_depth"), kOne);
        EXPECT_EQ(system.getSymbolRow(0)[1], nullptr);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

// The second build must size its storage from the new counts. Each range then gets a vector copy,
// a texture binding and a matrix write, whether or not they suit it, so writes of the wrong kind
// or size must be cut or dropped.
TEST(QeRnParameterSystem, ASecondBuildLaysOutTheNewCountsAndEveryWriteStaysInside)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        PlayerSystem p(pool);
        ASSERT_EQ(p.system.build(nullptr), QE_OK);
        const uint32_t firstRecords = p.system.getRecordCount();
        // A new pipeline load: one more scope, list, symbol and named constants.
        p.system.addScope("player3");
        const char* p3[] = {"player3"};
        p.system.getScopeList(p3, 1);
        p.system.registerShaderSymbol("s_new");
        p.system.addNamedVector("g_new", kOne);
        p.system.addNamedTexture("s_named", nullptr);
        ASSERT_EQ(p.system.build(nullptr), QE_OK);
        EXPECT_GT(p.system.getRecordCount(), firstRecords);
        // 64 floats are 16 vectors, the length passed to copyVectors. The largest copy, the
        // matrix, takes 4 of them, so every copy forces a cut.
        float big[64] = {};
        const QeRnTextureBinding binding{2, nullptr};
        for (uint32_t index = 0; index < p.system.getRangeCount(); ++index) {
            const QeRnParameterRange* range = p.system.getRange(index);
            p.system.copyVectors(range->first, range->first + range->count, big, 16); // cut to each copy
            p.system.setTextureBinding(index, &binding);
            for (uint32_t list = 0; list < 3; ++list)
                p.system.setListMatrix(index, big, list);
        }
        // "g_new" was registered with kOne and now holds zeros in list 2, so the writes did reach
        // the storage added for the third list.
        EXPECT_EQ(memcmp(copies(p.system, 0, "g_new", 2).at(0), big, 16), 0);
        EXPECT_EQ(p.system.getRange(p.system.getRangeCount()), nullptr);
        // An index one past the end has a null range, and writing through it must do nothing.
        p.system.setGroupVector(p.system.getRangeCount(), kOne); // out of range: nothing
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

// A build that runs out of memory must behave like no build at all: lookups find nothing, rows are
// null, and a write to index 0 is dropped. A thousand names over three lists and four scopes are
// too many for this heap, while the 300 of the last test fit.
TEST(QeRnParameterSystem, AnAllocationFailureLeavesTheSystemUnbuilt)
{
    qetest::QeTestHeap pool("parameters", 256u << 10);
    {
        QeRnParameterSystem system(pool);
        for (const char* scope : {"player1", "player2", "player3"}) {
            system.addScope(scope);
            // The loop variable's address serves as an array of one name. Each turn makes a new
            // list, because no earlier one holds the new scope.
            system.getScopeList(&scope, 1);
        }
        char name[32];
        for (uint32_t i = 0; i < 1000; ++i) {
            snprintf(name, sizeof(name), "g_value%u", i);
            system.addNamedVector(name, kOne);
        }
        QeErrnoScope errors;
        EXPECT_EQ(system.build(nullptr), QE_ENOMEM);
        EXPECT_FALSE(system.isBuilt());
        EXPECT_EQ(system.findParameter(0, "g_value0"), QeRnParameterSystem::NO_PARAMETER);
        system.setGroupVector(0, kOne);
        EXPECT_EQ(system.getVectorRow(0), nullptr);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

// ---- Names registered after the build (a post-process chain loaded with a later bundle).

TEST(QeRnParameterSystem, ANameRegisteredAfterTheBuildGetsStorageAndTheHeldValuesStay)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        PlayerSystem p(pool);
        p.system.addNamedVector("g_early", kOne);
        p.system.addNamedTexture("s_early", nullptr);
        ASSERT_EQ(p.system.build(nullptr), QE_OK);
        const uint32_t player1 = p.system.findScope("player1")->scopeIndex;
        const uint32_t early = p.system.findParameter(0, "g_early");
        const uint32_t earlyPlayer1 = p.system.findParameter(player1, "g_early");
        const uint32_t colour = p.system.findParameter(0, "g_colour");
        // Prepares values that tell lists and copies apart later: "g_early" becomes kTwo in list 0
        // and stays kOne in list 1, while "g_colour" becomes kTwo in both.
        p.system.setGroupVector(earlyPlayer1, kTwo);
        p.system.setGroupVector(colour, kTwo);
        const QeRnTextureBinding binding{2, reinterpret_cast<QeGfxObject*>(uintptr_t(0x80))};
        p.system.setTextureBinding(p.system.findParameter(0, "s_early"), &binding);
        const uint32_t oldRanges = p.system.getRangeCount();

        const float kLate[4] = {9, 10, 11, 12};
        // Numbering goes on after the names known at the build: "g_early" was vector 0, so the
        // late vectors get 1 and 2, and the late texture gets 1 after "s_early". The built counts
        // rise without another call to build.
        ASSERT_EQ(p.system.addNamedVector("g_late", kLate), 1u);
        ASSERT_EQ(p.system.addNamedTexture("s_late", nullptr), 1u);
        ASSERT_EQ(p.system.addNamedVector("g_colour", kOne), 2u) << "a block entry's name joins its range";
        EXPECT_EQ(p.system.getBuiltVectorCount(), 3u);
        EXPECT_EQ(p.system.getBuiltTextureCount(), 2u);

        // Every index handed out before keeps its meaning; the late names' ranges follow.
        EXPECT_EQ(p.system.findParameter(0, "g_early"), early);
        EXPECT_EQ(p.system.findParameter(player1, "g_early"), earlyPlayer1);
        EXPECT_EQ(p.system.findParameter(0, "g_colour"), colour);
        EXPECT_GE(p.system.findParameter(0, "g_late"), oldRanges);

        // The values held before stay, the late name starts at its registered value in each list.
        for (uint32_t list = 0; list < 2; ++list) {
            // The row is now three vectors wide: g_early at float 0, g_late at 4 and g_colour at
            // 8.
            const float* row = p.system.getVectorRow(list);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(memcmp(row, list == 0 ? kTwo : kOne, 16), 0) << "g_early in list " << list;
            EXPECT_EQ(memcmp(row + 4, kLate, 16), 0) << "g_late in list " << list;
            EXPECT_EQ(memcmp(row + 8, kOne, 16), 0) << "the late g_colour vector in list " << list;
            // The earlier kTwo in the block copy is gone, because registering a vector also writes
            // its value to the block entry of that name.
            EXPECT_EQ(memcmp(copies(p.system, 0, "g_colour", list).at(0), kOne, 16), 0)
                << "registering over the block entry sets it as a build would";
            ASSERT_NE(p.system.getNamedTextureRow(list)[0], nullptr);
            EXPECT_EQ(p.system.getNamedTextureRow(list)[0]->kind, 2u) << "s_early's binding in list " << list;
            EXPECT_EQ(p.system.getNamedTextureRow(list)[1], nullptr);
        }

        // Writes reach the late storage through each scope, old records reach the moved rows.
        p.system.setGroupVector(p.system.findParameter(player1, "g_late"), kTwo);
        EXPECT_EQ(memcmp(p.system.getVectorRow(0) + 4, kTwo, 16), 0) << "player1's list";
        EXPECT_EQ(memcmp(p.system.getVectorRow(1) + 4, kLate, 16), 0) << "player2's list untouched";
        // Uses an index taken before the growth. Its record has to point into the new row; an old
        // address would leave the row read below unchanged.
        p.system.setListVector(early, kLate, 1);
        EXPECT_EQ(memcmp(p.system.getVectorRow(1), kLate, 16), 0);
        EXPECT_EQ(copies(p.system, 0, "g_colour", 1).size(), 2u) << "block copy and vector copy in each list";
        // Each pair of neighbouring records is compared, so ranges with no record or one pass by
        // themselves. Appending a late record at the end of a range instead of in its list's place
        // would break the order here.
        for (uint32_t index = 0; index < p.system.getRangeCount(); ++index) {
            const QeRnParameterRange* range = p.system.getRange(index);
            for (uint32_t i = 1; i < range->count; ++i)
                EXPECT_LE(p.system.getRecords()[range->first + i - 1].list, p.system.getRecords()[range->first + i].list)
                    << "range " << index << " stays sorted by list";
        }
        const uint32_t lateTexture = p.system.findParameter(0, "s_late");
        p.system.setTextureBinding(lateTexture, &binding);
        EXPECT_EQ(p.system.getNamedTextureRow(1)[1]->kind, 2u);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnParameterSystem, ALateNameThatCannotGetStorageIsRefusedAndTheBuildStays)
{
    qetest::QeTestHeap pool("parameters", 256u << 10);
    {
        QeRnParameterSystem system(pool);
        for (const char* scope : {"player1", "player2", "player3"}) {
            system.addScope(scope);
            system.getScopeList(&scope, 1);
        }
        char name[32];
        for (uint32_t i = 0; i < 300; ++i) {
            snprintf(name, sizeof(name), "g_value%u", i);
            system.addNamedVector(name, kOne);
        }
        ASSERT_EQ(system.build(nullptr), QE_OK);
        // A marker value in all three lists, used to show that neither the refused attempt nor the
        // later growth loses what was stored.
        system.setGroupVector(system.findParameter(0, "g_value7"), kTwo);
        // Take what the heap has left but a little, too little for the wider rows.
        std::vector<std::pair<void*, uint32_t>> held;
        // Halving the size each time the heap refuses also fills the smaller gaps, down to 16
        // bytes.
        for (uint32_t size = 64u << 10; size >= 16; size /= 2)
            while (void* block = pool.allocate(size, 16))
                held.push_back({block, size});
        // The blocks taken last, which are the smallest, go back first until at least 4 KiB is
        // returned. A single row for 301 vectors needs 301 x 16 = 4816 bytes, and there are three
        // lists.
        for (uint32_t freed = 0; freed < (4u << 10);) {
            pool.deallocate(held.back().first);
            freed += held.back().second;
            held.pop_back();
        }
        QeErrnoScope errors;
        // Growth must either finish or change nothing: the caller gets NO_PARAMETER, while the
        // built state, its count of 300 and the stored values stay as they were.
        EXPECT_EQ(system.addNamedVector("g_late", kOne), QeRnParameterSystem::NO_PARAMETER);
        EXPECT_TRUE(system.isBuilt());
        EXPECT_EQ(system.getBuiltVectorCount(), 300u);
        EXPECT_EQ(system.findParameter(0, "g_late"), QeRnParameterSystem::NO_PARAMETER);
        EXPECT_EQ(memcmp(system.getVectorRow(2) + 7 * 4, kTwo, 16), 0);
        // With the memory returned, the same call succeeds and gets index 300. Had the refused
        // attempt left its name behind, the retry would have found a known name without storage.
        for (const std::pair<void*, uint32_t>& block : held)
            pool.deallocate(block.first);
        held.clear();
        EXPECT_EQ(system.addNamedVector("g_late", kOne), 300u) << "refused, not half entered";
        // Vector 300 starts at float 1200 of the widened row. The marker at float 28 is checked
        // next, since the old values have to be carried into the new rows.
        EXPECT_EQ(memcmp(system.getVectorRow(2) + 300 * 4, kOne, 16), 0);
        EXPECT_EQ(memcmp(system.getVectorRow(2) + 7 * 4, kTwo, 16), 0);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}
