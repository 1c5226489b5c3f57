// The driver select's game values from the content's drivers: each cell's name and portrait
// picture name, empty cells past the drivers, the chosen driver kept to the drivers with its
// kart's name, the chosen trio's name, and the showroom's index; every block withdrawn with the
// object.
#include "ui/DriverSelectBlocks.h"

#include "databases/DatabaseStore.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/screens/BoundTextBlock.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both drivers' KartReference names kart_standard, so the kart text has to be looked up in
// kart_info to read "Standard Kart". The third trio is a record with no name field, which covers a
// trio that exists but has nothing to show.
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

} // namespace

TEST(DriverSelectBlocks, TheCellsShowTheContentsDriversAndTheChoiceStaysAmongThem)
{
    qetest::QeTestPool pool;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // The registry is shared by the whole process. The test starts it only when nobody has, and
    // shuts it down only in that case, so it runs alone or beside other tests.
    const bool ownInit = !registry.isInitialised();
    if (ownInit) {
        ASSERT_EQ(registry.init(pool), qevo::QE_OK);
    }
    dbtest::ContentValues values;
    values.load({kDriverSelectContent});
    {
        // The inner scope destroys the blocks, then the store, before the withdrawal check below,
        // while the registry is still running.
        game::DatabaseStore store(pool, {nullptr, nullptr});
        ui::DriverSelectBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        // Only two drivers are loaded, so the choice of 5 is brought down to index 1, Bo. The trio
        // argument is left out here.
        blocks.fill(&store, 5);
        EXPECT_EQ(uitest::boundText("driver_name_0"), "Ada");
        // The picture name is built on driver_bo, not on the displayed name Bo.
        EXPECT_EQ(uitest::boundText("driver_portrait_1"), "DriverPortraits.driver_bo");
        EXPECT_EQ(uitest::boundText("driver_name_2"), "") << "past the drivers";
        EXPECT_EQ(uitest::boundText("driver_portrait_11"), "");
        EXPECT_EQ(blocks.getShowroom(), 1u) << "the choice kept to the last driver";
        EXPECT_EQ(uitest::boundText("driver_chosen"), "Bo");
        EXPECT_EQ(uitest::boundText("driver_kart"), "Standard Kart");
        EXPECT_EQ(uitest::boundText("driver_trio"), "Classic") << "the first trio by default";
        // The chosen trio's name; a trio past the records or without a name shows nothing.
        const struct {
            int32_t trio;
            const char* name;
        } trios[] = {{1, "Sparks"}, {2, ""}, {3, ""}, {-1, ""}};
        // The same blocks are filled again for each row, so an empty text after "Sparks" also
        // proves that the earlier name is cleared.
        for (const auto& t : trios) {
            blocks.fill(&store, 0, t.trio);
            EXPECT_EQ(uitest::boundText("driver_trio"), t.name) << t.trio;
        }
        // The cells still hold drivers from the fills above; a null store has to empty them and
        // bring the showroom back to 0.
        blocks.fill(nullptr, 0);
        EXPECT_EQ(uitest::boundText("driver_name_0"), "") << "no content, no drivers";
        EXPECT_EQ(blocks.getShowroom(), 0u);
    }
    EXPECT_EQ(uitest::boundText("driver_name_0"), "<none>") << "withdrawn with the object";
    // Collected once the blocks are gone, and before the shutdown that may follow.
    registry.collectUnused();
    if (ownInit)
        registry.shutdown();
}
