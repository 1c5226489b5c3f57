// The hierarchical model package reader: names, trees and the order of pieces, and every kind of
// malformed package ending with 79 (never a crash or a hang).
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"

#include "QeRenderComponentTestSupport.h"
#include "base/core/streams/QeStream.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;
using qetest::QeHierPackage;

namespace {

// A sound package that the malformed cases bend one step at a time. Nodes and pieces give their
// children as a first index and a count: body has one child at 2, and axle has one child at 1.
QeHierPackage threePieces()
{
    QeHierPackage p;
    p.nodes = {{"x12_root", 1, 2}, {"a", 0, 0}, {"b", 0, 0}};
    // The child "wheel" is listed before its parent "axle".
    p.pieces = {{"body", 11, 2, 1}, {"x_wheel", 12, 0, 0}, {"axle", 13, 1, 1}};
    return p;
}

// Stores the low byte first, so 0x40000000 becomes 00 00 00 40. There is no bounds check; the four
// bytes must lie inside the vector.
void putU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

// The package names children, while the asset answers with parents, so these are worked out on
// reading. Names lose their "x12_" or "x_" prefix.
TEST(QeHierarchicalModelAsset, ReadsNodesPiecesAndAParentsFirstOrder)
{
    QeTestPool pool;
    QeHierarchicalModelAsset asset(pool);
    const std::vector<uint8_t> bytes = threePieces().bytes();
    ASSERT_EQ(asset.read(bytes.data(), uint32_t(bytes.size())), QE_OK);
    ASSERT_EQ(asset.getNodeCount(), 3u);
    EXPECT_STREQ(asset.getNodes()[0].name, "root");
    EXPECT_EQ(asset.getNodes()[2].parent, 0);
    ASSERT_EQ(asset.getPieceCount(), 3u);
    EXPECT_STREQ(asset.getPieces()[1].name, "wheel");
    EXPECT_EQ(asset.getPieces()[1].modelId, 12u);
    EXPECT_EQ(asset.getPieces()[1].parent, 2);
    EXPECT_EQ(asset.getPieces()[2].parent, 0);
    // Index order would place wheel (1) before its parent axle (2). The piece order 0, 2, 1 lets a
    // caller go through it once and find each parent already done.
    const uint32_t* order = asset.getPieceOrder();
    EXPECT_EQ(std::vector<uint32_t>(order, order + 3), (std::vector<uint32_t>{0, 2, 1}));
}

TEST(QeHierarchicalModelAsset, MalformedPackagesEndWith79)
{
    // A case bends either the description before it is turned into bytes (change) or the bytes
    // themselves (corrupt); the other function is null.
    struct Case {
        const char* what;
        std::function<void(QeHierPackage&)> change;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    // Offsets into the bytes: a 12-byte header, the node count at 12, three nodes of 168 bytes
    // from 16, the piece count at 520 and the first piece at 524. Nodes must come after their
    // parents, while pieces may come in any order but must not form a cycle, such as 1 to 2 and
    // back to 1.
    const Case cases[] = {
        {"no header", nullptr, [](std::vector<uint8_t>& b) { b.resize(11); }},
        {"model table past the end", nullptr, [](std::vector<uint8_t>& b) { putU32At(b, 4, uint32_t(b.size())); }},
        {"node table offset wraps", nullptr, [](std::vector<uint8_t>& b) { putU32At(b, 8, 0xfffffffe); }},
        {"node count too large", nullptr, [](std::vector<uint8_t>& b) { putU32At(b, 12, 0x40000000); }},
        {"piece count too large", nullptr,
         [](std::vector<uint8_t>& b) { putU32At(b, 12 + 4 + 3 * 168, 4); }},
        {"truncated model table", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"node name without its end", nullptr, [](std::vector<uint8_t>& b) { memset(&b[16], 'n', 32); }},
        {"piece name without its end", nullptr, [](std::vector<uint8_t>& b) { memset(&b[12 + 4 + 3 * 168 + 4], 'p', 32); }},
        {"node children past the table", [](QeHierPackage& p) { p.nodes[0].childCount = 3; }, nullptr},
        {"node children range wraps", [](QeHierPackage& p) { p.nodes[0] = {"r", 0xffffffff, 2}; }, nullptr},
        {"node before its parent", [](QeHierPackage& p) { p.nodes[2] = {"b", 1, 1}; }, nullptr},
        {"node its own child", [](QeHierPackage& p) { p.nodes[1] = {"a", 1, 1}; }, nullptr},
        {"node under two parents", [](QeHierPackage& p) { p.nodes[1] = {"a", 2, 1}; }, nullptr},
        {"piece children past the table", [](QeHierPackage& p) { p.pieces[0].childCount = 3; }, nullptr},
        {"piece children range wraps", [](QeHierPackage& p) { p.pieces[2].firstChild = 0xffffffff; }, nullptr},
        {"piece under two parents", [](QeHierPackage& p) { p.pieces[0].firstChild = 1; }, nullptr},
        {"piece its own child", [](QeHierPackage& p) { p.pieces[1] = {"wheel", 12, 1, 1}; }, nullptr},
        {"pieces on a cycle", [](QeHierPackage& p) { p.pieces[1] = {"wheel", 12, 2, 1}; p.pieces[0].childCount = 0; },
         nullptr},
    };
    for (const Case& c : cases) {
        QeHierPackage package = threePieces();
        if (c.change)
            c.change(package);
        std::vector<uint8_t> bytes = package.bytes();
        if (c.corrupt)
            c.corrupt(bytes);
        QeTestPool pool;
        QeHierarchicalModelAsset asset(pool);
        EXPECT_EQ(asset.read(bytes.data(), uint32_t(bytes.size())), QE_EFTYPE) << c.what;
        // A failed read must leave the asset empty, with no half-read tables for a caller to walk.
        EXPECT_EQ(asset.getPieceCount(), 0u) << c.what;
        EXPECT_EQ(asset.getNodeCount(), 0u) << c.what;
    }
}

TEST(QeHierarchicalModelAsset, ALongCycleOfChildRangesEndsWithAnError)
{
    // Every piece the child of the one before, and the first the child of the last: no root.
    QeHierPackage package;
    // Piece 4999 points back to piece 0. All ranges are valid and each piece has just one parent,
    // so the error lies only in the missing root, and a walk that never checks for one would not
    // end.
    const uint32_t n = 5000;
    for (uint32_t i = 0; i < n; ++i)
        package.pieces.push_back({"p" + std::to_string(i), i + 1, (i + 1) % n, 1});
    const std::vector<uint8_t> bytes = package.bytes();
    QeTestPool pool;
    QeHierarchicalModelAsset asset(pool);
    EXPECT_EQ(asset.read(bytes.data(), uint32_t(bytes.size())), QE_EFTYPE);
}

TEST(QeHierarchicalModelAsset, TheFactoryMakesNoAssetOfAMalformedPackage)
{
    QeTestPool pool;
    QeGMDHAssetFactory factory(&pool);
    std::vector<uint8_t> bytes = threePieces().bytes();
    QeDataBlock good{bytes.data(), uint32_t(bytes.size())};
    QeDSTAsset* asset = factory.onAssetBufferCreate(good, QeDataBlock{nullptr, 0}, 7, QeAssetPlacement{0, 1});
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->getTypeInfo()->isA(&QeHierarchicalModelAsset::typeInfo));
    // The asset is destroyed before its buffer, under the id it was created with, while the bytes
    // it was read from are still alive.
    factory.onAssetDestroy(asset, 7);
    factory.onAssetBufferDestroy(asset, 7);
    // The same good bytes cut to 11, one short of the header.
    QeDataBlock bad{bytes.data(), 11};
    EXPECT_EQ(factory.onAssetBufferCreate(bad, QeDataBlock{nullptr, 0}, 8, QeAssetPlacement{0, 1}), nullptr);
}
