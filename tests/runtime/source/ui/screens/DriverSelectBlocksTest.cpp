// The driver select's game values from the content's drivers: each cell's name and portrait
// picture name, empty cells past the drivers, the chosen driver kept to the drivers with its
// kart's name, the chosen trio's name, and the showroom's index; every block withdrawn with the
// object.
#include "ui/DriverSelectBlocks.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "databases/DatabaseStore.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kDriverSelectContent[] = "collection kart_info KartInfo\n"
                                    "  record kart_standard\n    FullName string \"Standard Kart\"\n  end\n"
                                    "end\n"
                                    "collection driver_info DriverInfo\n"
                                    "  record driver_ada\n    Name string driver_ada\n    FullName string Ada\n"
                                    "    collection KartReference\n      record kart0\n        KartReference string kart_standard\n"
                                    "      end\n    end\n  end\n"
                                    "  record driver_bo\n    Name string driver_bo\n    FullName string Bo\n"
                                    "    collection KartReference\n      record kart0\n        KartReference string kart_standard\n"
                                    "      end\n    end\n  end\n"
                                    "end\n"
                                    "collection trios TrioDefinition\n"
                                    "  record trio_classic\n    name string Classic\n  end\n"
                                    "  record trio_sparks\n    name string Sparks\n  end\n"
                                    "  record trio_plain\n    horn int 2\n  end\n"
                                    "end\n";

// The text a MarshalConstCharPtr block of `name` points at; "<none>" when absent.
std::string driverSelectText(const char* name)
{
    qevo::QeUIDataBinding* binding = qevo::qeUIBoundDataRegistry().getBinding(name, nullptr);
    const void* block = binding != nullptr ? binding->value(sizeof(const char*)) : nullptr;
    std::string text = "<none>";
    if (block != nullptr) {
        const char* shown = nullptr;
        std::memcpy(&shown, block, sizeof(shown));
        text = shown != nullptr ? shown : "<null>";
    }
    if (binding != nullptr)
        qevo::qeUIBoundDataRegistry().releaseBinding(binding);
    return text;
}

} // namespace

TEST(DriverSelectBlocks, TheCellsShowTheContentsDriversAndTheChoiceStaysAmongThem)
{
    qetest::QeTestPool pool;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    const bool ownInit = !registry.isInitialised();
    if (ownInit) {
        ASSERT_EQ(registry.init(pool), qevo::QE_OK);
    }
    dbtest::ContentValues values;
    values.load({kDriverSelectContent});
    {
        game::DatabaseStore store(pool, {nullptr, nullptr});
        ui::DriverSelectBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        blocks.fill(&store, 5);
        EXPECT_EQ(driverSelectText("driver_name_0"), "Ada");
        EXPECT_EQ(driverSelectText("driver_portrait_1"), "DriverPortraits.driver_bo");
        EXPECT_EQ(driverSelectText("driver_name_2"), "") << "past the drivers";
        EXPECT_EQ(driverSelectText("driver_portrait_11"), "");
        EXPECT_EQ(blocks.getShowroom(), 1u) << "the choice kept to the last driver";
        EXPECT_EQ(driverSelectText("driver_chosen"), "Bo");
        EXPECT_EQ(driverSelectText("driver_kart"), "Standard Kart");
        EXPECT_EQ(driverSelectText("driver_trio"), "Classic") << "the first trio by default";
        // The chosen trio's name; a trio past the records or without a name shows nothing.
        const struct {
            int32_t trio;
            const char* name;
        } trios[] = {{1, "Sparks"}, {2, ""}, {3, ""}, {-1, ""}};
        for (const auto& t : trios) {
            blocks.fill(&store, 0, t.trio);
            EXPECT_EQ(driverSelectText("driver_trio"), t.name) << t.trio;
        }
        blocks.fill(nullptr, 0);
        EXPECT_EQ(driverSelectText("driver_name_0"), "") << "no content, no drivers";
        EXPECT_EQ(blocks.getShowroom(), 0u);
    }
    EXPECT_EQ(driverSelectText("driver_name_0"), "<none>") << "withdrawn with the object";
    registry.collectUnused();
    if (ownInit)
        registry.shutdown();
}
