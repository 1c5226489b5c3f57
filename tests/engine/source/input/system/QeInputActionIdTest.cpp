// Action ids: equal texts give equal words wherever they are made; the table keeps texts whose
// hashes collide apart.
#include "input/system/QeInputActionIdWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

using namespace qevo;

// Checks that action names become ids which compare equal exactly when their texts do. The first
// test covers equality, null ids and the table's size, the second fixes the hash, and the third
// finds two texts with the same hash and shows that the table still tells them apart.
TEST(QeInputActionId, EqualTextsGiveEqualWords)
{
    std::string first = "Accelerate", second = std::string("Accel") + "erate";
    const QeInputActionIdWrapper a(first.c_str()), b(second.c_str());
    EXPECT_EQ(a, b);
    EXPECT_NE(a.getText(), first.c_str()) << "the table keeps its own copy";
    EXPECT_STREQ(a.getText(), "Accelerate");
    EXPECT_NE(a, QeInputActionIdWrapper("accelerate"));
    EXPECT_TRUE(QeInputActionIdWrapper("").isNull());
    EXPECT_TRUE(QeInputActionIdWrapper(nullptr).isNull());
    EXPECT_TRUE(QeInputActionIdWrapper().isNull());
    EXPECT_EQ(QeInputActionIdWrapper(""), QeInputActionIdWrapper());
    // Making an id for a known text must not add an entry, so the size is taken before and
    // compared after.
    const uint32_t size = QeActionNameTable::instance().size();
    QeInputActionIdWrapper again(first.c_str());
    EXPECT_EQ(QeActionNameTable::instance().size(), size);
    EXPECT_STREQ(QeInputActionIdWrapper::typeInfo.getShortName(), "ActionID");
}

TEST(QeInputActionId, HashIsTheXorFormOfDjb2)
{
    struct Case {
        const char* text;
        uint32_t hash;
    };
    // For "a", 5381 * 33 = 177573, and xor with 97 gives 177604. The byte 0xFF widens to -1, so
    // all 32 bits are flipped.
    const Case cases[] = {
        {"", 5381u},
        {"a", (5381u * 33u) ^ 'a'},
        {"ab", (((5381u * 33u) ^ 'a') * 33u) ^ 'b'},
        {"\xff", (5381u * 33u) ^ 0xFFFFFFFFu}, // bytes are signed
    };
    for (const Case& c : cases)
        EXPECT_EQ(QeActionNameTable::hash(c.text), c.hash) << c.text;
}

TEST(QeInputActionId, CollidingNamesKeepTheirOwnIds)
{
    // Find two short texts with one hash.
    std::string x, y;
    std::unordered_map<uint32_t, std::string> seen;
    // Tries up to 58 * 58 * 58 = 195112 texts, and a filled y ends all three loops.
    for (char a = 'A'; a <= 'z' && y.empty(); ++a)
        for (char b = 'A'; b <= 'z' && y.empty(); ++b)
            for (char c = 'A'; c <= 'z' && y.empty(); ++c) {
                const std::string t = std::string("collide_") + a + b + c;
                // emplace keeps the earlier text when the hash is known, so x gets that one and y
                // the new one.
                auto [it, fresh] = seen.emplace(QeActionNameTable::hash(t.c_str()), t);
                if (!fresh) {
                    x = it->second;
                    y = t;
                }
            }
    ASSERT_FALSE(y.empty());
    const QeInputActionIdWrapper ix(x.c_str()), iy(y.c_str());
    EXPECT_NE(ix, iy);
    EXPECT_EQ(ix, QeInputActionIdWrapper(x.c_str()));
    EXPECT_EQ(iy, QeInputActionIdWrapper(y.c_str()));
    EXPECT_EQ(x, ix.getText());
    EXPECT_EQ(y, iy.getText());
}
