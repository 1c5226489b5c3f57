// The screens' help bars as their sources write them: each of the five rows binds an icon and a
// label node to the layout's elements of that row, both over the help catalogue, with the field
// ids its marshal answers ("visible" for the icon, so rows past the shown hints hide it; "label"
// for the text). The numbers are written out in the packages, where a wrong one would show icon
// names as texts.
#include "architecture/high_level/ui/QeStringId.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>

namespace {

// The element ids of `kind` ("icon" or "label") rows by row number, as the text names them.
std::map<int, uint32_t> rowIds(const std::string& text, const std::regex& pattern)
{
    std::map<int, uint32_t> ids;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        ids[std::stoi((*it)[1].str())] = uint32_t(std::stoul((*it)[2].str()));
    return ids;
}

TEST(HelpBarPackages, EachRowBindsItsElementsToTheCatalogueWithTheMarshalsFieldIds)
{
    const struct {
        const char* kind;
        const char* nodeType;
        uint32_t field;
    } parts[] = {{"icon", "UIDO", qevo::qeUIHashName("visible")}, {"label", "UIDL", qevo::qeUIHashName("label")}};
    for (const char* screen : {"main_menu", "options", "player_join", "driver_select"}) {
        SCOPED_TRACE(screen);
        const std::string base = std::string("data/ui/screens/") + screen;
        const std::string layout = qetest::readFile(qetest::sourcePath((base + "_layout.xml").c_str()));
        const std::string package = qetest::readFile(qetest::sourcePath((base + "_package.xml").c_str()));
        ASSERT_FALSE(layout.empty());
        ASSERT_FALSE(package.empty());
        for (const auto& part : parts) {
            const std::string kind = part.kind;
            const std::map<int, uint32_t> elements =
                rowIds(layout, std::regex("<element name=\"help_" + kind + "_([0-9])\"[^>]*elementId=\"([0-9]+)\""));
            const std::map<int, uint32_t> nodes = rowIds(
                package, std::regex("<node type=\"" + std::string(part.nodeType) + "\" name=\"[a-z]+_help_" + kind +
                                    "_([0-9])\">\\s*<uint32 name=\"elementId\" value=\"([0-9]+)\"/>"));
            EXPECT_EQ(elements.size(), 5u) << kind;
            EXPECT_EQ(nodes, elements) << kind << ": each row's node drives its row's element";
            const std::regex binding("<node type=\"" + std::string(part.nodeType) + "\" name=\"[a-z]+_help_" + kind +
                                     "_[0-9]\">[\\s\\S]*?<text name=\"name\" value=\"([a-z_]+)\"/>\\s*"
                                     "<text name=\"type\" value=\"([A-Za-z]+)\"/>\\s*"
                                     "<uint32 name=\"context\" value=\"([0-9]+)\"/>");
            int bound = 0;
            for (std::sregex_iterator it(package.begin(), package.end(), binding), end; it != end; ++it, ++bound) {
                EXPECT_EQ((*it)[1].str(), "help_text") << kind;
                EXPECT_EQ((*it)[2].str(), "UIMarshalHelpText") << kind;
                EXPECT_EQ(std::stoul((*it)[3].str()), part.field) << kind;
            }
            EXPECT_EQ(bound, 5) << kind;
        }
    }
}

} // namespace
