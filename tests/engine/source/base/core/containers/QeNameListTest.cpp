/*
 * Checks lookup of a name in an array of C strings, by exact or any case. The result is the lowest
 * matching index, or -1 when nothing matches, and a null entry or a null search name must be
 * tolerated.
 */
#include "base/core/containers/QeNameList.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

using namespace qevo;

TEST(QeNameList, FindsTheFirstEqualName)
{
    const char* joints[] = {"Root", "Spine", nullptr, "spine", "Head", "Spine"};
    const QeNameList list = {joints, 6};
    struct Case {
        const char* name;
        bool caseSensitive;
        int16_t expect;
    };
    // In any case "SPINE" gives 1, not 3 or 5, because the lowest index wins. "Hea" and "Heads"
    // show that a shared prefix is not a match.
    const Case cases[] = {
        {"Root", true, 0},    {"Spine", true, 1},   {"spine", true, 3},  {"SPINE", true, -1},
        {"SPINE", false, 1},  {"spine", false, 1},  {"head", false, 4},  {"head", true, -1},
        {"Hea", false, -1},   {"Heads", false, -1}, {"", true, -1},      {nullptr, true, -1},
        {nullptr, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.find(c.name, c.caseSensitive), c.expect)
            << (c.name ? c.name : "(null)") << (c.caseSensitive ? " case-sensitive" : " any case");
}

TEST(QeNameList, EmptyAndHugeLists)
{
    const QeNameList none = {nullptr, 0};
    EXPECT_EQ(none.find("a", true), -1);

    // Indices are 16-bit: the last reachable name is at 32767; beyond it nothing is found.
    std::vector<std::string> texts(0x8000 + 2);
    // These pointers stay valid because texts got its full size beforehand and does not
    // reallocate.
    std::vector<const char*> names;
    for (size_t i = 0; i < texts.size(); ++i) {
        char text[24];
        std::snprintf(text, sizeof text, "n%zu", i);
        texts[i] = text;
        names.push_back(texts[i].c_str());
    }
    const QeNameList big = {names.data(), static_cast<uint32_t>(names.size())};
    EXPECT_EQ(big.find("n0", true), 0);
    EXPECT_EQ(big.find("N32767", false), 32767);
    // This name is present, at index 32768, but that index does not fit in an int16_t.
    EXPECT_EQ(big.find("n32768", true), -1);
}
