// The front end's control framework: per-class factories over fixed-block pools, registration with
// the UI module, the catalogue of control classes and the "fe_registry" listing.
#include "ui/controls/ControlFactory.h"
#include "ui/controls/ControlTable.h"

#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueType.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// A control class with a short name one character too long for its record.
class ProbeControl final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("PRBE");
    explicit ProbeControl(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
    uint8_t payload[96] = {};
};
// The first name is the short one: 16 characters here, of which the record keeps 15, so
// getShortName() gives "ProbeControlLon". The class name of 20 characters survives whole.
const QeObjectTypeInfo ProbeControl::typeInfo("ProbeControlLong", "ProbeControlLongName", &QeUIControl::typeInfo);

// Another class under the probe's code.
class ProbeTwin final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = ProbeControl::kTag;
    explicit ProbeTwin(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
};
const QeObjectTypeInfo ProbeTwin::typeInfo("ProbeTwin", "ProbeTwin", &QeUIControl::typeInfo);

// The tests register their own classes and tables: the registry starts empty.
class ControlFramework : public uitest::FrontEndRig {
protected:
    ControlFramework() : FrontEndRig(false) {}
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp returns only from that function, so its failure
        // is tested before the module is used to reach the registry.
        FrontEndRig::SetUp();
        if (HasFatalFailure())
            return;
        registry = module.getUISystem()->getControlFactories();
        ASSERT_NE(registry, nullptr);
    }

    // The registry hands back a base factory, so the cast holds only while ProbeControl itself is
    // registered under its code. A null result passes through the cast unchanged, and the caller
    // asserts on it.
    ui::QeUIControlFactory<ProbeControl>* probeFactory()
    {
        return static_cast<ui::QeUIControlFactory<ProbeControl>*>(registry->find(ProbeControl::kTag));
    }
    std::vector<std::string> listing(const ui::ControlTable& table)
    {
        std::vector<std::string> lines;
        // The callback captures nothing, so the vector travels through the void pointer. Each line
        // is copied into a string and stays readable after describe() returns.
        table.describe(registry, [](void* out, const char* line) { static_cast<std::vector<std::string>*>(out)->push_back(line); },
                       &lines);
        return lines;
    }

    QeUIFactoryRegistry* registry = nullptr;
};

TEST_F(ControlFramework, PooledBlocksServeTheirControlsAndTheRestComeFromTheUIAllocator)
{
    // With 0 blocks each control comes from the UI allocator; with 2 the pool runs out on the
    // third. The same checks cover both.
    for (uint32_t blocks : {0u, 2u}) {
        SCOPED_TRACE(blocks);
        // The second pass registers the same code again, which would be refused with QE_EALREADY
        // if the first factory were still there.
        registry->clear();
        ASSERT_EQ(ui::registerControlClass<ProbeControl>(module, blocks), QE_OK);
        ui::QeUIControlFactory<ProbeControl>* factory = probeFactory();
        ASSERT_NE(factory, nullptr);
        QeFixedBlockPool& pool = factory->getPool();
        EXPECT_EQ(factory->objectSize(), uint32_t(sizeof(ProbeControl)));
        EXPECT_EQ(pool.getFreeBytes(), blocks * uint32_t(sizeof(ProbeControl)));
        EXPECT_EQ(pool.getUsedBytes(), 0u);

        std::vector<QeUINodeBase*> made;
        // One control more than there are blocks: 1 for no blocks, 3 for two. Controls 0 and 1
        // then lie in the pool and control 2 outside it.
        for (uint32_t i = 0; i < blocks + 1; ++i)
            made.push_back(factory->create());
        for (uint32_t i = 0; i < made.size(); ++i) {
            ASSERT_NE(made[i], nullptr);
            EXPECT_EQ(made[i]->typeTag(), ProbeControl::kTag);
            EXPECT_EQ(pool.owns(made[i]), i < blocks) << "control " << i;
        }
        EXPECT_EQ(factory->getInstanceCount(), int32_t(blocks + 1));
        // The pool counts only its own blocks. With 3 controls alive it reports 2 times
        // sizeof(ProbeControl) used and nothing free, while the factory's count includes the
        // outsider.
        EXPECT_EQ(pool.getUsedBytes(), blocks * uint32_t(sizeof(ProbeControl)));
        EXPECT_EQ(pool.getFreeBytes(), 0u);

        // The one from the UI allocator goes back there; a pooled one is reused first.
        const uint32_t before = module.getAllocator().getUsedBytes();
        factory->destroyNode(made.back());
        EXPECT_LT(module.getAllocator().getUsedBytes(), before);
        made.pop_back();
        if (blocks > 0) {
            // Both blocks are taken here, so giving back the first leaves exactly one free and the
            // next create() must return that address.
            factory->destroyNode(made[0]);
            QeUINodeBase* again = factory->create();
            EXPECT_EQ(again, made[0]);
            made[0] = again;
            // Another size never takes a block, even one that is free.
            factory->destroyNode(made[1]);
            // Eight bytes less than a block would fit in the free one, yet the pool passes the
            // request on. It also takes the foreign pointer back through its own deallocate().
            void* odd = pool.allocate(uint32_t(sizeof(ProbeControl)) - 8, ui::kControlAlignment);
            EXPECT_FALSE(pool.owns(odd));
            EXPECT_EQ(pool.deallocate(odd), QE_OK);
            made.pop_back();
        }
        for (QeUINodeBase* node : made)
            factory->destroyNode(node);
        EXPECT_EQ(factory->getInstanceCount(), 0);
        EXPECT_EQ(pool.getUsedBytes(), 0u);
    }
}

TEST_F(ControlFramework, ATakenCodeKeepsTheFirstClassAndShortNamesAreCut)
{
    ASSERT_EQ(ui::registerControlClass<ProbeControl>(module, 1), QE_OK);
    QeFactory* first = registry->find(ProbeControl::kTag);
    const uint32_t held = registry->size();
    // Four blocks are asked for, but the refusal must leave everything as it was: the same factory
    // under the code and the same registry size. The control made afterwards still carries
    // ProbeControl's type record.
    EXPECT_EQ(ui::registerControlClass<ProbeTwin>(module, 4), QE_EALREADY);
    EXPECT_EQ(registry->find(ProbeControl::kTag), first);
    EXPECT_EQ(registry->size(), held);
    QeUINodeBase* node = first->create();
    EXPECT_EQ(node->getTypeInfo(), &ProbeControl::typeInfo);
    first->destroyNode(node);

    EXPECT_STREQ(ProbeControl::typeInfo.getShortName(), "ProbeControlLon");
    EXPECT_STREQ(ProbeControl::typeInfo.getClassName(), "ProbeControlLongName");
}

TEST_F(ControlFramework, TheTableKeepsEachRowsResultAndListsRefusedLayoutNodes)
{
    // One row for each outcome: the first registers, the second has no registrar, and the third
    // fails because the first has already taken its code.
    const ui::ControlRow rows[] = {
        {ProbeControl::kTag, "ProbeControlLongName", "ProbeControlLong", "QeUIControl", 2,
         &ui::registerControlClass<ProbeControl>},
        {qeFourCC("NONE"), "NotYetBuilt", "NotYetBuilt", "QeUIControl", 0, nullptr},
        {ProbeTwin::kTag, "ProbeTwin", "ProbeTwin", "QeUIControl", 0, &ui::registerControlClass<ProbeTwin>},
    };
    ui::ControlTable table(rows, 3);
    EXPECT_NE(listing(table)[0].find("not registered"), std::string::npos) << "a built row before registration";
    EXPECT_EQ(table.registerAll(module), 1u);
    EXPECT_EQ(table.resultAt(0), QE_OK);
    EXPECT_EQ(table.resultAt(1), ui::ControlTable::kNotBuilt);
    EXPECT_EQ(table.resultAt(2), QE_EALREADY);

    // Kept alive across the listing so that the first row reads "1 live", and destroyed only after
    // the checks.
    QeUINodeBase* live = registry->find(ProbeControl::kTag)->create();
    registry->noteRefusal(qeFourCC("GHST"));
    registry->noteRefusal(qeFourCC("GHST"));
    registry->noteRefusal(qeFourCC("ODD1"));
    const std::vector<std::string> lines = listing(table);
    // Three rows, one heading for refused codes, then one line for each distinct code. The
    // repeated 'GHST' adds to its count instead of taking a second line.
    ASSERT_EQ(lines.size(), 3u + 1u + 2u);
    EXPECT_NE(lines[0].find("PRBE"), std::string::npos);
    // The space after the name proves the cut; without it the uncut "ProbeControlLong" would match
    // too.
    EXPECT_NE(lines[0].find("ProbeControlLon "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("registered, 1 live"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("not built"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("refused 37"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("2 type codes"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("'GHST'"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("2 times"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("'ODD1'"), std::string::npos) << lines[5];
    registry->find(ProbeControl::kTag)->destroyNode(live);
}

TEST_F(ControlFramework, TheCatalogueHoldsEveryClassOnceInRegistrationOrder)
{
    uint32_t count = 0;
    const ui::ControlRow* rows = ui::frontEndControlRows(&count);
    ASSERT_EQ(count, 109u);
    EXPECT_EQ(rows[0].code, 0x53454c50u); // "PLES", its first character lowest
    EXPECT_EQ(rows[count - 1].code, qeFourCC("LOCA"));
    std::set<uint32_t> codes;
    for (uint32_t i = 0; i < count; ++i) {
        // insert() reports false for a code seen before, so a clash names the later class of the
        // pair.
        EXPECT_TRUE(codes.insert(rows[i].code).second) << rows[i].className;
        const bool pooled = rows[i].code == qeFourCC("POPI") || rows[i].code == qeFourCC("TSPL");
        EXPECT_EQ(rows[i].blocks != 0, pooled) << rows[i].className;
    }
    ui::ControlTable table(rows, count);
    EXPECT_EQ(table.registerAll(module), 0u);
    const std::vector<std::string> lines = listing(table);
    // 109 rows plus the heading for refused codes, which is listed even when no code was refused.
    ASSERT_EQ(lines.size(), 110u);
    for (const std::string& line : lines) {
        if (line.find("PIVA") != std::string::npos) {
            // Fifteen characters and a space: the same length at which the probe's short name is
            // cut.
            EXPECT_NE(line.find("UIPlayerIdViewp "), std::string::npos) << line;
        }
    }
    EXPECT_NE(lines[33].find("PopupInterface"), std::string::npos) << lines[33];
}

} // namespace
