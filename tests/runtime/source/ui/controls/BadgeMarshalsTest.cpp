// The badges of the career, championship and playlist screens, and the slogan and banner
// browser: each picture and text field, the playlist rows (badges repeat every ten rows), no
// event structure, and the browser's range.
#include "ui/controls/BadgeMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/DatabaseStore.h"
#include "gameplay/network/PlaylistManager.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/ManagerData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using qevo::qeUIHashName;

namespace {

// Records are looked up by position, so their order here is part of the tests: index 1 is
// championship `two`, slogan index 0 is `s_fast` and index 1 has no slogan. `p_b` leaves out
// `texture_override_light` on purpose, to check that a field the record lacks comes back empty.
constexpr const char* kContent =
    "collection tracks Track\n"
    "  record oval\n    name string lng_track_oval\n    override_id string oval_loc\n  end\n"
    "  record figure8\n    name string lng_track_figure8\n    override_id string fig_loc\n  end\n"
    "end\n"
    "collection championships ChampionshipTemplate\n"
    "  record one\n    Name string One\n    text_b string lng_one_b\n  end\n"
    "  record two\n    Name string Two\n    text_b string lng_two_b\n  end\n"
    "end\n"
    "collection slogans slogan\n  record s_fast\n    name string lng_slogan_fast\n  end\nend\n"
    "collection banner_pics banner_pic\n  record p_a\n    texture_overide string ui_pic_a\n"
    "    texture_override_light string pic_a\n  end\n  record p_b\n    texture_overide string ui_pic_b\n  end\nend\n";

// A selection over `size` items.
struct SizedSelection final : qevo::QeSelection {
    // `size` stays public and writable so that a test can shrink the list under a marshal that is
    // already in use.
    explicit SizedSelection(uint32_t size) : size(size) {}
    uint32_t count() const override { return size; }
    uint32_t size;
};

// The service callbacks read this fixture's members each time they are called, so a test changes
// `haveStructure`, `subtitle`, `playlistCount` or `data` and the next call on `marshal` sees it,
// with no second setup.
class Badges : public uitest::FrontEndRig {
protected:
    Badges() : FrontEndRig(false) {}
    void SetUp() override
    {
        FrontEndRig::SetUp();
        values.load({kContent});
        store = std::make_unique<game::DatabaseStore>(storePool, game::LocalisedTextLookup{nullptr, nullptr});
        // Index 1 is record `two`, whose second line `lng_two_b` is the one `text_b` key that the
        // `localise` callback knows. The ribbon test moves this to 0 and to 7 for the other
        // outcomes.
        data.championshipLookup = 1;
        services.data = &data;
        services.store = store.get();
        services.context = this;
        // The lambdas capture nothing and get back to the fixture through `services.context`. A
        // false return leaves `out` unwritten.
        services.structureText = [](void* self, ui::StructureBadgeText which, char* out, uint32_t capacity) {
            const Badges& test = *static_cast<const Badges*>(self);
            if (!test.haveStructure)
                return false;
            // `which` is used directly as the index, so the strings must stay in the order of the
            // values of `StructureBadgeText`. They say 4 where the chosen championship gives 2, so
            // a field that reads the wrong source shows up in the expected names.
            const char* texts[] = {"LocationBadges.fig_loc", "Championship_Badges.4_a", "Championship_Badges.4_b",
                                   "Championship_Trophies.Trophy4_Gold", "Cup Four", test.subtitle,
                                   "lng_track_figure8"};
            std::snprintf(out, capacity, "%s", texts[which]);
            return true;
        };
        services.trophyName = [](void*, int32_t index, char* out, uint32_t capacity) {
            std::snprintf(out, capacity, "Trophy.%d", int(index));
        };
        services.playlistCount = [](void* self) { return static_cast<const Badges*>(self)->playlistCount; };
        // Row 0 is the "any" playlist and row n has id 100 + n: row 1 gives 101, which is `named`,
        // and row 12 gives 112, which the `playlist` callback answers with null.
        services.playlistId = [](void*, uint32_t index) {
            return index == 0 ? network::Playlist::kAnyId : 100 + index;
        };
        services.playlist = [](void* self, uint32_t id) -> const network::Playlist* {
            const Badges& test = *static_cast<const Badges*>(self);
            return id == test.named.id ? &test.named : nullptr;
        };
        // Null means that the key has no text. Playlist names and second lines treat that
        // differently: a playlist name falls back to its key, while a second line without text
        // hides its ribbon.
        services.localise = [](void*, const char* key) -> const char* {
            if (std::strcmp(key, "lng_playlist_any") == 0)
                return "Any";
            return std::strcmp(key, "lng_two_b") == 0 ? "Second line" : nullptr;
        };
        named.id = 101;
        std::snprintf(named.name, sizeof(named.name), "lng_playlist_sprint");
        marshal.setServices(services);
        ASSERT_EQ(registry.init(registryPool), qevo::QE_OK);
        // The registry is given the address of the member, so an index, row or size set on
        // `selection` is what the marshals read through `binding`. A fatal failure in this
        // function makes gtest skip the test body, so `binding` is not used while null.
        ASSERT_EQ(registry.add("list", &selection, sizeof(selection)), qevo::QE_OK);
        binding = registry.getBinding("list", nullptr);
        ASSERT_NE(binding, nullptr);
    }
    void TearDown() override
    {
        // The registry goes down while its pool and the selection it refers to still exist, and
        // before the rig is taken apart.
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    // Starts from 0, so a result of 0 stands for a picture the marshal did not set.
    uint32_t picture(const char* field)
    {
        uint32_t out = 0;
        marshal.getObject(&out, *binding, qeUIHashName(field));
        return out;
    }
    // The text is filled in beforehand, so an expected "" proves that the marshal emptied the
    // field; had it left the field alone, "untouched" would come back.
    std::string text(const char* field)
    {
        qevo::QeUIString out;
        out.assign("untouched");
        marshal.getText(out, *binding, qeUIHashName(field));
        return out.c_str();
    }
    // Starts as visible, so false can only come from the marshal hiding the field, while true also
    // covers fields it does not know.
    bool flag(const char* field)
    {
        bool out = true;
        marshal.adjustVisible(*binding, qeUIHashName(field), &out);
        return out;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool storePool;
    // Members are destroyed in reverse order, so this has to stay declared above `registry`.
    qetest::QeTestPool registryPool; // outlives the registry
    std::unique_ptr<game::DatabaseStore> store;
    ui::ManagerData data;
    ui::BadgeServices services;
    network::Playlist named;
    uint32_t playlistCount = 20;
    bool haveStructure = true;
    const char* subtitle = "";
    SizedSelection selection{20};
    qevo::QeUIBoundDataRegistry registry;
    qevo::QeUIDataBinding* binding = nullptr;
    ui::BadgeMarshal marshal;
};

} // namespace

// The list and location fields take their names from `structureText`, and the screen fields from
// the chosen championship. Index 1 becomes badge number 1 + 1 = 2, while the trophy callback gets
// the index as it is and gives "Trophy.1".
TEST_F(Badges, EachPictureFieldNamesItsBadge)
{
    selection.setIndex(1);
    struct Case {
        const char* field;
        const char* picture;
    };
    const Case cases[] = {
        {"location_list", "LocationBadges.fig_loc"},
        {"location", "LocationBadges.fig_loc"},
        {"championship_list", "Championship_Badges.4_a"},
        {"championship_list_playlist", "Championship_Badges.4_a"},
        {"championship_list_ribbon_playlist", "Championship_Badges.4_a"},
        {"championship_list_ribbon", "Championship_Badges.4_b"},
        {"championship_list_ribbon_bottom", "Championship_Badges.4_b"},
        {"championship_trophies_list", "Championship_Trophies.Trophy4_Gold"},
        {"championship_screen", "Championship_Badges.2_a"},
        {"championship_screen_ribbon_bottom", "Championship_Badges.2_b"},
        {"championship_trophies_screen", "Trophy.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture(c.field), qeUIHashName(c.picture)) << c.field;
    EXPECT_EQ(picture("unknown"), 0u);

    haveStructure = false;
    EXPECT_EQ(picture("championship_list"), 0u) << "no event structure: the picture stays";
    EXPECT_EQ(text("championship_name_top"), "");
    EXPECT_EQ(picture("championship_screen"), qeUIHashName("Championship_Badges.2_a")) << "the chosen one needs none";
}

// Row 12 is the third badge; row 0 is any playlist; the "2" fields read the selected index.
TEST_F(Badges, PlaylistRowsRepeatTheirBadgesEveryTenRows)
{
    // The badge number is 12 % 10 + 1 = 3. The current row and the selected index are set apart,
    // so that each field shows which of the two it reads.
    selection.currentRow = 12;
    selection.setIndex(0);
    EXPECT_EQ(picture("playlist_marshal_list"), qeUIHashName("Playlist_Badges.3_a"));
    EXPECT_EQ(picture("playlist_marshal_ribbon"), qeUIHashName("Playlist_Badges.3_b"));
    EXPECT_EQ(picture("playlist_marshal_list2"), qeUIHashName("Playlist_Badges.PlaylistAny_a"));
    EXPECT_EQ(picture("playlist_marshal_ribbon2_bottom"), qeUIHashName("Playlist_Badges.PlaylistAny_b"));
    EXPECT_EQ(text("playlist_marshal_name_top2"), "Any");
    // Index 1 leads to id 101 and so to `named`; its key `lng_playlist_sprint` has no text in
    // `localise`.
    selection.setIndex(1);
    EXPECT_EQ(text("playlist_marshal_name_top2"), "lng_playlist_sprint") << "a key without text stays the key";
    EXPECT_EQ(text("playlist_marshal_name_top"), "") << "row 12's playlist is not known";
    EXPECT_EQ(text("playlist_marshal_name_bottom"), "");

    EXPECT_TRUE(flag("championship_list_playlist"));
    // With 12 ids the last valid row is 11, so row 12 is the first one past the end. The badge
    // keeps its number because that comes from the row and not from the id.
    playlistCount = 12;
    EXPECT_FALSE(flag("championship_list_playlist")) << "row 12 of 12 ids";
    EXPECT_EQ(picture("playlist_marshal_list"), qeUIHashName("Playlist_Badges.3_a")) << "id 0: a numbered badge";
    EXPECT_FALSE(flag("playlist_marshal_ribbon_bottom"));
    EXPECT_FALSE(flag("playlist_marshal_ribbon2_bottom"));
    EXPECT_TRUE(flag("unknown")) << "other fields keep their visibility";
}

TEST_F(Badges, NamesAndRibbonBottomsFollowTheStructureAndTheChosenChampionship)
{
    EXPECT_EQ(text("location_name"), "lng_track_figure8");
    EXPECT_EQ(text("championship_name_top"), "Cup Four");
    EXPECT_EQ(text("championship_name_bottom"), "");
    EXPECT_FALSE(flag("championship_list_ribbon_bottom")) << "no second line";
    // The callback picks up the new subtitle on the next call, and a second line that is not empty
    // is enough to show the ribbon's bottom.
    subtitle = "Finals";
    EXPECT_TRUE(flag("championship_list_ribbon_bottom"));
    EXPECT_TRUE(flag("championship_screen_ribbon_bottom")) << "championship 1's second key has text";
    // Record `one` does have a second key, `lng_one_b`, but `localise` answers null for it. Index
    // 7 lies beyond the two records.
    data.championshipLookup = 0;
    EXPECT_FALSE(flag("championship_screen_ribbon_bottom")) << "a second key the string table lacks";
    data.championshipLookup = 7;
    EXPECT_FALSE(flag("championship_screen_ribbon_bottom")) << "no such championship";
}

namespace {

// Answers just the two properties the browser test needs and returns false for any other key.
struct Settings final : qevo::QeUIPropertySet {
    bool getText(const char* key, char* out, uint32_t capacity) const override
    {
        if (std::strcmp(key, "format") != 0)
            return false;
        // The doubled percent sign is snprintf's escape, so the format handed out is the literal
        // "%u".
        std::snprintf(out, capacity, "%%u");
        return true;
    }
    bool getNumber(const char* key, double* out) const override
    {
        // The limit is the highest index and not a count: 1 lets the browser reach items 0 and 1
        // of the twenty in the list.
        if (std::strcmp(key, "max") != 0)
            return false;
        *out = 1;
        return true;
    }
};

} // namespace

// Stepping stays inside "max" and the list; the texts are the selected item's records.
TEST_F(Badges, TheUnlockablesBrowserStepsWithinItsRangeAndNamesTheItem)
{
    ui::PlayerUnlockablesMarshal browser;
    browser.configure(Settings());
    browser.setStore(store.get());
    // The fixture's `text()` asks the badge marshal, so the browser needs a reader of its own with
    // the same filled-in start.
    auto textOf = [&](const char* field) {
        qevo::QeUIString out;
        out.assign("untouched");
        browser.getText(out, *binding, qeUIHashName(field));
        return std::string(out.c_str());
    };
    selection.setIndex(0);
    EXPECT_EQ(textOf("slogan"), "lng_slogan_fast");
    EXPECT_EQ(textOf("banner"), "ui_pic_a");
    EXPECT_EQ(textOf("banner_light"), "pic_a");
    EXPECT_FALSE(browser.decrement(*binding)) << "already at the first";
    // The return value tells whether the index moved: the step from 0 to 1 does, and the next one
    // is held at 1. `setIndex` follows the same rule, so a clamped request that ends on the
    // current index is false.
    ASSERT_TRUE(browser.increment(*binding));
    EXPECT_FALSE(browser.increment(*binding)) << "\"max\" is 1";
    EXPECT_EQ(selection.getIndex(), 1u);
    EXPECT_EQ(textOf("slogan"), "") << "no second slogan";
    EXPECT_EQ(textOf("banner_light"), "") << "the record has no light picture";
    EXPECT_EQ(textOf("banner"), "ui_pic_b");
    EXPECT_FALSE(browser.setIndex(*binding, 9)) << "clamped to 1, where it is";
    ASSERT_TRUE(browser.setIndex(*binding, 0));
    // The range now allows 100, but a list of one item ends at index 0, so the tighter of the two
    // limits stops the step.
    browser.setRange(0, 100);
    selection.size = 1;
    EXPECT_FALSE(browser.increment(*binding)) << "the list's end holds too";
}
