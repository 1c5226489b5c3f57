// An element id names one element among every layout loaded at once: a second element with the id
// stays unbound, and the nodes bound to the id show, hide and move the first one. The front end's
// layouts stay loaded through the race beside its HUD's, so no id of theirs may repeat there.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// The source layouts of a bundle's 'UILD' assets, as data/ paths.
std::vector<std::string> layoutsOfBundle(const char* bundle)
{
    const std::string text = qetest::readFile(qetest::sourcePath(bundle));
    static const std::regex layout("type=\"UILD\"[^>]*data=\"(ui/[a-z_/]+_layout)\\.uild\"");
    std::vector<std::string> layouts;
    for (std::sregex_iterator it(text.begin(), text.end(), layout), end; it != end; ++it)
        layouts.push_back("data/" + (*it)[1].str() + ".xml");
    return layouts;
}

// Each element id of the layouts with the first layout that has it; a repeat is reported.
void expectDistinctIds(const std::vector<std::string>& layouts)
{
    static const std::regex elementId("elementId=\"([0-9]+)\"");
    std::map<uint32_t, std::string> owners;
    for (const std::string& path : layouts) {
        const std::string text = qetest::readFile(qetest::sourcePath(path.c_str()));
        ASSERT_FALSE(text.empty()) << path;
        for (std::sregex_iterator it(text.begin(), text.end(), elementId), end; it != end; ++it) {
            const uint32_t id = uint32_t(std::stoul((*it)[1].str()));
            const auto [owner, added] = owners.emplace(id, path);
            EXPECT_TRUE(added) << "element " << id << " of " << path << " is already " << owner->second << "'s";
        }
    }
}

TEST(ScreenElementIds, TheFrontEndsLayoutsAndEachHudsNameEveryElementOnce)
{
    std::vector<std::string> frontEnd = layoutsOfBundle("data/ui/screens/ui_functional_bundle.xml");
    ASSERT_GE(frontEnd.size(), 7u);
    for (const char* hudBundle : {"data/ui/hud/single_player_osd_bundle.xml", "data/ui/hud/two_player_osd_bundle.xml",
                                  "data/ui/hud/four_player_osd_bundle.xml"}) {
        SCOPED_TRACE(hudBundle);
        std::vector<std::string> loaded = frontEnd;
        const std::vector<std::string> hud = layoutsOfBundle(hudBundle);
        ASSERT_EQ(hud.size(), 1u);
        loaded.insert(loaded.end(), hud.begin(), hud.end());
        expectDistinctIds(loaded);
    }
}

} // namespace
