// The front end's pictures: every picture the game names exists at its kind's size and shows
// something, the thumbnails lay the road along the track's centre line, the initials are drawn,
// each picture is a loose TGA under ui/pictures with one draw override naming it, and the
// override layout is in the asset names.
#include "builder/FeArt.h"

#include "base/core/hashing/QeMd5.h"
#include "builder/TrackSource.h"
#include "game_values/RaceOptionNames.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

const char* const kFeArtFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

const std::vector<qetool::FeArtPicture>& feArtPictures()
{
    static const std::vector<qetool::FeArtPicture> pictures = [] {
        std::vector<qetool::FeArtPicture> out;
        std::string error;
        EXPECT_TRUE(qetool::drawFeArt({qetest::sourcePath("data"), kFeArtFont}, &out, &error)) << error;
        return out;
    }();
    return pictures;
}

const qetool::FeArtPicture* feArtPictureAt(const std::string& name)
{
    for (const qetool::FeArtPicture& p : feArtPictures())
        if (p.name == name)
            return &p;
    return nullptr;
}

const uint8_t* feArtTexel(const qetool::FeArtPicture& p, uint32_t x, uint32_t y)
{
    return &p.rgba[(size_t(y) * p.width + x) * 4];
}

std::string feArtSet(const std::string& name)
{
    return name.substr(0, name.find('.') + 1);
}

} // namespace

TEST(FeArt, EveryKindHasItsSizeAndNoPictureIsEmpty)
{
    const std::map<std::string, std::pair<uint32_t, uint32_t>> sizes = {
        {"LocationImage.", {256, 128}},       {"LocationFlag.", {128, 64}}, {"LocationFlagSmall.", {64, 32}},
        {"DriverPortraits.", {128, 128}},     {"Rosette.", {64, 64}},       {"Medals.", {64, 64}},
        {"TeamPills.", {128, 32}},            {"UnlockBadge.", {128, 128}}, {"Championship_Trophies.", {128, 128}},
        {"RaceModifiers.", {64, 64}},         {"PlayerLed.", {64, 64}},
        {"Controler.", {64, 64}},             {"x360pad.", {64, 64}},       {"keyboard.", {64, 64}},
    };
    ASSERT_FALSE(feArtPictures().empty());
    std::set<std::string> names, paths;
    for (const qetool::FeArtPicture& p : feArtPictures()) {
        const auto size = sizes.find(feArtSet(p.name));
        ASSERT_NE(size, sizes.end()) << p.name;
        EXPECT_EQ(p.width, size->second.first) << p.name;
        EXPECT_EQ(p.height, size->second.second) << p.name;
        ASSERT_EQ(p.rgba.size(), size_t(p.width) * p.height * 4) << p.name;
        // Not empty: some texels are opaque and they are not all one colour.
        uint32_t opaque = 0;
        std::set<uint32_t> colours;
        for (size_t i = 0; i < p.rgba.size(); i += 4)
            if (p.rgba[i + 3] == 255) {
                ++opaque;
                colours.insert(uint32_t(p.rgba[i]) << 16 | uint32_t(p.rgba[i + 1]) << 8 | p.rgba[i + 2]);
            }
        EXPECT_GT(opaque, p.width * p.height / 8) << p.name;
        EXPECT_GE(colours.size(), 2u) << p.name;
        EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
        EXPECT_TRUE(paths.insert(p.path).second) << p.path << " twice";
    }
}

TEST(FeArt, TheGameFindsEveryPictureItNames)
{
    const char* const named[] = {
        "LocationImage.oval", "LocationFlag.oval", "LocationFlagSmall.figure8", "DriverPortraits.driver_ada",
        "DriverPortraits.Null", "DriverPortraits.Avatar", "Rosette.None", "Rosette.Gold", "Rosette.Bronze",
        "UnlockBadge.no_unlocks", "UnlockBadge.championship", "UnlockBadge.accessory_pack", "UnlockBadge.banner_pack",
        "Championship_Trophies.Trophy1_Gold", "Championship_Trophies.Trophy8_Grey",
        "Championship_Trophies.Generic_Silver", "Championship_Trophies.PlaylistAny", "Medals.Gold", "TeamPills.Red",
        "TeamPills.Marine", "PlayerLed.1", "PlayerLed.4", "PlayerLed.Off",
        "Controler.Pad", "Controler.Wheel", "Controler.Key", "Controler.None", "x360pad.A", "x360pad.Start",
        "keyboard.Enter", "keyboard.Esc",
    };
    for (const char* name : named)
        EXPECT_NE(feArtPictureAt(name), nullptr) << name;
    // Each race modifier's icon, by the name the race set-up and the event cards ask for, and no
    // others in its set.
    uint32_t modifierIcons = 0;
    for (uint32_t m = 0; m < game::kRaceModifierCount; ++m)
        EXPECT_NE(feArtPictureAt(game::raceModifierValueName(m)), nullptr) << game::raceModifierValueName(m);
    for (const qetool::FeArtPicture& p : feArtPictures())
        modifierIcons += feArtSet(p.name) == "RaceModifiers.";
    EXPECT_EQ(modifierIcons, game::kRaceModifierCount);
    // One portrait for each of the content's twelve drivers.
    uint32_t portraits = 0;
    for (const qetool::FeArtPicture& p : feArtPictures())
        portraits += feArtSet(p.name) == "DriverPortraits." && p.name != "DriverPortraits.Null" && p.name != "DriverPortraits.Avatar";
    EXPECT_EQ(portraits, 12u);
}

// The texel under each control point of the oval is road (dark grey) and the middle of the loop
// is grass: the centre line is mapped the way the picture is laid out.
TEST(FeArt, TheThumbnailLaysTheRoadAlongTheCentreLine)
{
    const qetool::FeArtPicture* thumbnail = feArtPictureAt("LocationImage.oval");
    ASSERT_NE(thumbnail, nullptr);
    qetool::TrackSource oval;
    ASSERT_EQ(qetool::readTrackSourceFile(qetest::sourcePath("data/tracks/oval.xml").c_str(), &oval), 0);
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const qetool::TrackPoint& p : oval.main) {
        lo[0] = std::min(lo[0], p.x - 0.5f * p.width);
        hi[0] = std::max(hi[0], p.x + 0.5f * p.width);
        lo[1] = std::min(lo[1], p.z - 0.5f * p.width);
        hi[1] = std::max(hi[1], p.z + 0.5f * p.width);
    }
    const float w = float(thumbnail->width), h = float(thumbnail->height);
    const float scale = std::min((w - 20) / (hi[0] - lo[0]), (h - 20) / (hi[1] - lo[1]));
    // Road is a dark grey; grass is green, white edges are light.
    auto isRoad = [](const uint8_t* t) { return t[0] < 110 && t[1] < 110 && t[2] < 120 && std::abs(int(t[0]) - int(t[1])) < 12; };
    for (size_t i = 0; i < oval.main.size(); ++i) {
        const qetool::TrackPoint& p = oval.main[i];
        const float x = 0.5f * (w - scale * (hi[0] - lo[0])) + (p.x - lo[0]) * scale;
        const float y = h - (0.5f * (h - scale * (hi[1] - lo[1])) + (p.z - lo[1]) * scale);
        const uint8_t* t = feArtTexel(*thumbnail, uint32_t(x), uint32_t(y));
        if (i == oval.startPoint)
            continue; // the start line crosses there
        EXPECT_TRUE(isRoad(t)) << "point " << i << " at " << x << ", " << y << ": " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]);
    }
    const uint8_t* middle = feArtTexel(*thumbnail, thumbnail->width / 2, thumbnail->height / 2);
    EXPECT_GT(middle[1], middle[0] + 30) << "the loop's middle is grass";
}

// The initial is white on the portrait's colour: the middle texel of "A" is off the letter (its
// counter), the left foot of the A is on it.
TEST(FeArt, APortraitShowsItsDriversInitial)
{
    const qetool::FeArtPicture* ada = feArtPictureAt("DriverPortraits.driver_ada");
    const qetool::FeArtPicture* none = feArtPictureAt("DriverPortraits.Null");
    ASSERT_NE(ada, nullptr);
    ASSERT_NE(none, nullptr);
    uint32_t white = 0, whiteWithout = 0;
    for (uint32_t y = 32; y < 96; ++y)
        for (uint32_t x = 32; x < 96; ++x) {
            const uint8_t* t = feArtTexel(*ada, x, y);
            white += t[0] > 240 && t[1] > 240 && t[2] > 240;
            const uint8_t* n = feArtTexel(*none, x, y);
            whiteWithout += n[0] > 240 && n[1] > 240 && n[2] > 240;
        }
    EXPECT_GT(white, 300u) << "the letter covers part of the middle";
    EXPECT_EQ(whiteWithout, 0u) << "no initials, no letter";
}

// "DriverPortraits.driver_ada" is ui/pictures/driverportraits/driver_ada.tga: a 32-bit TGA, top
// row first, its texels those drawn (BGRA); its override names the file's texture asset by id.
TEST(FeArt, EachPictureIsAPictureFileWithOneOverrideNamingIt)
{
    std::vector<qetool::FeArtFile> files;
    std::string error;
    ASSERT_TRUE(qetool::writeFeArt(feArtPictures(), &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byPath;
    for (const qetool::FeArtFile& f : files)
        byPath[f.path] = f.bytes;
    const std::vector<uint8_t>& layoutBytes = byPath["fe_art/fe_art_layout.xml"];
    const std::string layout(layoutBytes.begin(), layoutBytes.end());
    for (const qetool::FeArtPicture& p : feArtPictures()) {
        const std::string texture = qetool::feArtTextureName(p);
        EXPECT_EQ(texture, "iaid://ixo_package/" + p.path);
        char id[24];
        std::snprintf(id, sizeof(id), "0x%016llx", static_cast<unsigned long long>(qevo::qeMd5Hash64(texture.c_str())));
        const std::string override = "<override name=\"" + p.name + "\" textureGuid=\"" + id + "\"/>";
        EXPECT_NE(layout.find(override), std::string::npos) << override;
        EXPECT_EQ(layout.find(override), layout.rfind(override)) << override;
        const auto file = byPath.find(p.path);
        ASSERT_NE(file, byPath.end()) << p.path;
        const std::vector<uint8_t>& tga = file->second;
        ASSERT_EQ(tga.size(), 18 + size_t(p.width) * p.height * 4) << p.path;
        EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
        EXPECT_EQ(tga[12] | tga[13] << 8, int(p.width));
        EXPECT_EQ(tga[14] | tga[15] << 8, int(p.height));
        EXPECT_EQ(tga[16], 32);
        EXPECT_EQ(tga[17], 0x28) << "top row first, eight alpha bits";
        const size_t mid = (size_t(p.height / 2) * p.width + p.width / 2) * 4;
        EXPECT_EQ(tga[18 + mid], p.rgba[mid + 2]) << "blue first";
        EXPECT_EQ(tga[18 + mid + 2], p.rgba[mid]);
        EXPECT_EQ(tga[18 + mid + 3], p.rgba[mid + 3]);
    }
    EXPECT_EQ(feArtPictureAt("DriverPortraits.driver_ada")->path, "ui/pictures/driverportraits/driver_ada.tga");
    const std::string names = qetest::readFile(qetest::sourcePath("data/system/asset_names.xml"));
    EXPECT_NE(names.find(std::string("name=\"") + qetool::kFeArtLayoutName + "\""), std::string::npos);
    EXPECT_FALSE(byPath["fe_art/fe_art_sheet.png"].empty());
}

TEST(FeArt, MissingSourcesAreRefused)
{
    struct Case {
        std::string data, font;
    } cases[] = {
        {qetest::sourcePath("no_such_folder"), kFeArtFont},
        {qetest::sourcePath("data"), qetest::sourcePath("data/tuning/content.tun")}, // no face
        {qetest::sourcePath("data"), "/no/such/font.ttf"},
    };
    for (const Case& c : cases) {
        std::vector<qetool::FeArtPicture> out;
        std::string error;
        EXPECT_FALSE(qetool::drawFeArt({c.data, c.font}, &out, &error)) << c.data << " " << c.font;
        EXPECT_FALSE(error.empty());
    }
}

// Each player's light lights its own quarter of the ring only, in the player's colour (player 1
// the top left, then clockwise), and the unlit light lights none.
TEST(FeArt, APlayerLightLightsItsOwnQuarterOnly)
{
    constexpr float kPi = 3.14159265358979f;
    auto quarterTexel = [&](const qetool::FeArtPicture& p, uint32_t quarter) {
        const float angle = kPi * (1.0f + 0.5f * float(quarter)) + 0.25f * kPi;
        const float radius = 0.38f * float(p.width);
        return feArtTexel(p, uint32_t(0.5f * float(p.width) + std::cos(angle) * radius),
                          uint32_t(0.5f * float(p.height) + std::sin(angle) * radius));
    };
    auto isUnlit = [](const uint8_t* texel) { return texel[0] < 100 && texel[1] < 100 && texel[2] < 100; };
    const uint8_t dominant[4] = {1, 0, 2, 0}; // green, red, blue, yellow's red
    for (uint32_t player = 0; player <= 4; ++player) {
        const std::string name = player < 4 ? "PlayerLed." + std::to_string(player + 1) : std::string("PlayerLed.Off");
        const qetool::FeArtPicture* led = feArtPictureAt(name);
        ASSERT_NE(led, nullptr) << name;
        for (uint32_t quarter = 0; quarter < 4; ++quarter) {
            const uint8_t* texel = quarterTexel(*led, quarter);
            if (quarter != player) {
                EXPECT_TRUE(isUnlit(texel)) << name << " quarter " << quarter;
                continue;
            }
            EXPECT_FALSE(isUnlit(texel)) << name << " quarter " << quarter;
            EXPECT_GT(texel[dominant[player]], 180) << name;
        }
    }
}
