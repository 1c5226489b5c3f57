// UI fonts: the two assets in either order make one font, version 1 and 2 metadata measure alike,
// missing characters and case use the right glyphs, unloading keeps or drops the font, and a
// malformed asset is refused with 5 without touching the font it names.
#include "architecture/high_level/ui/text/QeUIFont.h"

#include "../QeUICoreRig.h"
#include "QeUIFontBytes.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace qevo;
using namespace uifont;

namespace {

// The checks here are non-fatal, so a failed load still reaches the lookup and the result may be
// null; a caller that uses the pointer asserts it first. Both loads write the same buffer, so the
// comparison sees the name left by whichever ran last.
QeUIFont* loadBoth(QeUIFontManager& m, const std::vector<uint8_t>& meta, const std::vector<uint8_t>& db, bool metadataFirst)
{
    char name[32] = {};
    if (metadataFirst) {
        EXPECT_EQ(QE_OK, m.loadFontMetadata(meta.data(), uint32_t(meta.size()), name));
        EXPECT_EQ(QE_OK, m.loadFontEffects(db.data(), uint32_t(db.size()), name));
    } else {
        EXPECT_EQ(QE_OK, m.loadFontEffects(db.data(), uint32_t(db.size()), name));
        EXPECT_EQ(QE_OK, m.loadFontMetadata(meta.data(), uint32_t(meta.size()), name));
    }
    EXPECT_STREQ("testfont", name);
    return m.find("testfont");
}

} // namespace

TEST(ui_fonts, eitherOrderOfAssetsMakesOneFont)
{
    const std::vector<uint8_t> meta = metadataBytes({});
    const std::vector<uint8_t> db = databaseBytes("testfont", {"batch_0", "batch_1", "A", "batch_12"});
    for (bool metadataFirst : {true, false}) {
        // Each order needs its own manager: in a shared one the second pass would be refused as
        // already loaded.
        QeUIFontManager m;
        QeUIFont* font = loadBoth(m, meta, db, metadataFirst);
        ASSERT_NE(nullptr, font);
        EXPECT_EQ(1u, m.fontCount());
        EXPECT_TRUE(font->hasMetadata() && font->hasEffects());
        EXPECT_EQ(2u, font->batchEffectCount()); // "batch_12" is an ordinary effect
        ASSERT_NE(nullptr, font->batchEffect(1));
        EXPECT_STREQ("batch_1", font->batchEffect(1)->name);
        EXPECT_NE(nullptr, font->findEffect("batch_12"));
        // A advances 65, V advances 62 and the pair kerns by -10, in hundredths of the height. At
        // height 2 "AV" is 1.30 - 0.20 + 1.24 = 2.34, so taking V's 1.24 away leaves 1.10.
        EXPECT_FLOAT_EQ(2.0f * (65 - 10) / 100.0f, font->measureText(u"AV", 2.0f, 0, QeUITextCase::Keep) -
                                                          2.0f * 62 / 100.0f);
        // Loading a part twice answers 1 and changes nothing.
        char name[32] = {};
        EXPECT_EQ(QE_EPERM, m.loadFontMetadata(meta.data(), uint32_t(meta.size()), name));
        EXPECT_EQ(QE_EPERM, m.loadFontEffects(db.data(), uint32_t(db.size()), name));
        EXPECT_EQ(1u, m.fontCount());
    }
}

TEST(ui_fonts, nestedEffectNamesAreRead)
{
    QeUIFontDatabase db;
    const std::vector<uint8_t> bytes = databaseBytes("testfont", {"batch_0", "A"}, true);
    // The reader is called directly, without a manager, so that the effect records themselves can
    // be looked at.
    ASSERT_EQ(QE_OK, qeUIReadFontDatabase(bytes.data(), uint32_t(bytes.size()), &db));
    ASSERT_EQ(2u, db.effects.size());
    EXPECT_STREQ("batch_0", db.effects[0].name);
    EXPECT_EQ(1u, db.effects[0].identifier);
    EXPECT_STREQ("A", db.effects[1].name);
}

TEST(ui_fonts, versionOneAndTwoMeasureAlike)
{
    MetadataSpec v1;
    v1.version = 1;
    const std::vector<uint8_t> a = metadataBytes({}), b = metadataBytes(v1);
    // Both assets carry the same font name, so one manager would refuse the second as already
    // loaded.
    QeUIFontManager m2, m1;
    char name[32];
    ASSERT_EQ(QE_OK, m2.loadFontMetadata(a.data(), uint32_t(a.size()), name));
    ASSERT_EQ(QE_OK, m1.loadFontMetadata(b.data(), uint32_t(b.size()), name));
    const std::vector<uint8_t> before = b;
    // "zz" has no glyph and goes through the default character, and "A\nVVV" has its longer line
    // second. A height other than 1 and a tracking other than 0 bring both factors into the
    // comparison.
    for (const char16_t* text : {u"AV", u"aVA?", u"A\nVVV", u"zz"})
        EXPECT_FLOAT_EQ(m2.find("testfont")->measureText(text, 1.5f, 0.1f, QeUITextCase::Keep),
                        m1.find("testfont")->measureText(text, 1.5f, 0.1f, QeUITextCase::Keep));
    // Without this check the equal widths could come from two assets of the same version.
    EXPECT_EQ(1u, m1.find("testfont")->metadata()->sourceVersion);
    EXPECT_EQ(before, b); // the asset buffer is read, never rewritten
}

TEST(ui_fonts, measuresUseDefaultCharacterCaseAndKerning)
{
    // Metadata alone is enough to measure; no effects are loaded in this test.
    QeUIFontManager m;
    const std::vector<uint8_t> meta = metadataBytes({});
    char name[32];
    ASSERT_EQ(QE_OK, m.loadFontMetadata(meta.data(), uint32_t(meta.size()), name));
    const QeUIFont& f = *m.find("testfont");
    struct Row {
        const char16_t* text;
        QeUITextCase textCase;
        float tracking;
        float width; // at height 1
    };
    // Kerning depends on the order of the pair: AV closes by 0.10, VA by 0.04. In the last row the
    // first line is 0.65 + 0.62 - 0.10 + 0.65 - 0.04 = 1.78 and the second 0.65; the expected
    // width is that of the wider line, not the sum 2.43.
    const Row rows[] = {
        {u"z", QeUITextCase::Keep, 0, 0.50f},           // no glyph: the default '?'
        {u"a", QeUITextCase::Upper, 0, 0.65f},          // U+0061 measured as U+0041
        {u"A", QeUITextCase::Lower, 0, 0.55f},
        {u"AV", QeUITextCase::Keep, 0, 0.65f + 0.62f - 0.10f},
        {u"VA", QeUITextCase::Keep, 0, 0.62f + 0.65f - 0.04f},
        {u"AV", QeUITextCase::Keep, 0.25f, 1.17f + 0.5f}, // tracking after every character
        {u"AVA\nA", QeUITextCase::Keep, 0, 0.65f + 0.62f - 0.10f + 0.65f - 0.04f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(r.width, f.measureText(r.text, 1.0f, r.tracking, r.textCase), 1e-5f) << int(r.text[0]);
    EXPECT_NEAR(0.65f * 3, f.measureChar(u'a', 3.0f, 0, QeUITextCase::Upper), 1e-5f);
    // The unit just past a range kerns with its last one (a word and the character after it).
    const char16_t* text = u"AV";
    // The range holds only A, 0.65 wide, but the text goes on to V, so the pair's 0.10 is already
    // taken off and gives 0.55. Adding V's 0.62 then gives 1.17, the width of "AV" measured whole.
    EXPECT_NEAR(0.65f - 0.10f, f.measureRange(text, text + 1, text + 2, 1.0f, 0, QeUITextCase::Keep), 1e-5f);
}

TEST(ui_fonts, unloadingOnePartKeepsTheFont)
{
    const std::vector<uint8_t> meta = metadataBytes({});
    const std::vector<uint8_t> db = databaseBytes("testfont", {"batch_0"});
    QeUIFontManager m;
    loadBoth(m, meta, db, true);
    // Effects go first here and metadata first in the second half, so each part is once the one
    // left behind.
    EXPECT_EQ(QE_OK, m.unloadFontEffects("testfont"));
    ASSERT_NE(nullptr, m.find("testfont"));
    EXPECT_TRUE(m.find("testfont")->hasMetadata());
    EXPECT_FALSE(m.find("testfont")->hasEffects());
    EXPECT_EQ(QE_OK, m.unloadFontMetadata("testfont"));
    // The font goes with its last part, so a pointer from an earlier find() must not be used after
    // this; the test looks the font up afresh each time.
    EXPECT_EQ(nullptr, m.find("testfont"));
    EXPECT_EQ(QE_ENOENT, m.unloadFontMetadata("testfont"));
    // The same assets load again in the other order, which shows that the unloading left no record
    // behind to answer "already loaded".
    loadBoth(m, meta, db, false);
    EXPECT_EQ(QE_OK, m.unloadFontMetadata("testfont"));
    ASSERT_NE(nullptr, m.find("testfont"));
    EXPECT_TRUE(m.find("testfont")->hasEffects());
    EXPECT_EQ(QE_OK, m.unloadFontEffects("testfont"));
    EXPECT_EQ(0u, m.fontCount());
}

TEST(ui_fonts, iconAdvancesGrowOnceAtLoad)
{
    MetadataSpec s;
    s.name = "icons";
    // The 7 and the quotation mark start from the same 100, so the different results, 132 and 116,
    // show that the growth depends on the character.
    s.glyphs = {{u'?', 0, 50, 0}, {u'7', 0, 100, 0}, {u'"', 0, 100, 0}};
    s.kernClass.clear();
    s.matrix.clear();
    const std::vector<uint8_t> bytes = metadataBytes(s);
    QeUIFontManager m;
    char name[32];
    ASSERT_EQ(QE_OK, m.loadFontMetadata(bytes.data(), uint32_t(bytes.size()), name));
    const QeUIFont& f = *m.find("icons");
    EXPECT_EQ(132, f.record(u'7')->advanceAfter);
    EXPECT_EQ(116, f.record(u'"')->advanceAfter);
    // The repeated load has to be refused before the advances are touched, or the 7 would grow
    // again from 132.
    EXPECT_EQ(QE_EPERM, m.loadFontMetadata(bytes.data(), uint32_t(bytes.size()), name));
    EXPECT_EQ(132, f.record(u'7')->advanceAfter);
}

TEST(ui_fonts, longNamesAreCutTo31Characters)
{
    std::vector<uint8_t> bytes = metadataBytes({});
    // The name field runs from byte 42 for 34 bytes, up to the version at byte 76. Filling it
    // whole leaves no zero inside, so the reader has to stop by length.
    memset(&bytes[42], 'x', 34); // no terminator in the field
    QeUIFontManager m;
    char name[32] = {};
    ASSERT_EQ(QE_OK, m.loadFontMetadata(bytes.data(), uint32_t(bytes.size()), name));
    // 31 characters and the terminator fill the caller's 32 bytes exactly.
    EXPECT_EQ(std::string(31, 'x'), name);
    // The font is filed under the cut name, so the name handed back can be used for the lookup as
    // it is.
    EXPECT_NE(nullptr, m.find(name));
}

TEST(ui_fonts, missingFontFallsBackToTheDefaultFont)
{
    MetadataSpec s;
    s.name = "grobold_osd_2d";
    const std::vector<uint8_t> bytes = metadataBytes(s);
    QeUIFontManager m;
    char name[32];
    // With the default font not loaded either there is nothing to fall back on, and the answer is
    // null.
    EXPECT_EQ(nullptr, m.fontOrDefault("Russian_2d"));
    ASSERT_EQ(QE_OK, m.loadFontMetadata(bytes.data(), uint32_t(bytes.size()), name));
    ASSERT_NE(nullptr, m.fontOrDefault("Russian_2d"));
    EXPECT_STREQ("grobold_osd_2d", m.fontOrDefault("Russian_2d")->name());
}

// Each row breaks one field of a well-formed asset; the reader answers 5 and no font appears.
TEST(ui_fonts, malformedMetadataIsRefused)
{
    const std::vector<uint8_t> good = metadataBytes({});
    // The page table starts at byte 94. Page 0 takes a 2-byte marker and 256 entries of 2 bytes,
    // and the 255 absent pages take a 2-byte marker each, so the glyph records start at 1118.
    const size_t records = 94 + 2 + 512 + 255 * 2; // one present page: page 0
    // Five glyph records of 48 bytes follow, which puts the number of kerning classes at 1118 +
    // 240 = 1358.
    const size_t kernCount = records + 5 * 48;
    struct Row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // The NaN row writes 0x7FC00000; a NaN compares false with everything, so a plain "size <= 0"
    // test would let it pass. The glyph count row asks for 0x7FFF records, 32767 * 48 = 1572816
    // bytes, far more than the asset holds. Glyph index 9 is beyond the five records, and kerning
    // class 7 is beyond the two classes.
    const Row rows[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header cut", [](std::vector<uint8_t>& b) { b.resize(80); }},
        {"version 3", [](std::vector<uint8_t>& b) { b[76] = 3; }},
        {"size zero", [](std::vector<uint8_t>& b) { b[0] = b[1] = b[2] = b[3] = 0; }},
        {"size NaN", [](std::vector<uint8_t>& b) { b[0] = b[1] = 0, b[2] = 0xC0, b[3] = 0x7F; }},
        {"empty name", [](std::vector<uint8_t>& b) { memset(&b[42], 0, 34); }},
        {"page marker past the end", [](std::vector<uint8_t>& b) { b.resize(96 + 100); }},
        {"glyph index past the count", [](std::vector<uint8_t>& b) { b[96 + 'A' * 2] = 9; }},
        {"glyph count past the end", [](std::vector<uint8_t>& b) { b[92] = 0xFF, b[93] = 0x7F; }},
        {"records cut", [=](std::vector<uint8_t>& b) { b.resize(records + 100); }},
        {"kerning classes past the matrix", [=](std::vector<uint8_t>& b) { b[kernCount] = 200; }},
        {"kerning class past the count", [=](std::vector<uint8_t>& b) { b[kernCount + 2 + 2 + 'V' * 2] = 7; }},
        {"matrix cut", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"default character without glyph", [](std::vector<uint8_t>& b) { b[8] = 'Q'; }},
    };
    // This guards the computed offsets: if the layout the builder writes changes, the rows would
    // spoil other bytes than their labels say.
    ASSERT_EQ(2, good[kernCount]);
    for (const Row& r : rows) {
        // Each row starts from an untouched copy, so only its own damage can cause the refusal.
        std::vector<uint8_t> bad = good;
        r.spoil(bad);
        QeUIFontManager m;
        char name[32] = {};
        EXPECT_EQ(QE_EIO, m.loadFontMetadata(bad.data(), uint32_t(bad.size()), name)) << r.what;
        EXPECT_EQ(0u, m.fontCount()) << r.what;
    }
}

TEST(ui_fonts, malformedDatabaseIsRefused)
{
    const std::vector<uint8_t> good = databaseBytes("testfont", {"batch_0", "A"}, true);
    struct Row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // The header takes 8 bytes and a node 112, with the index of its first child at 104 and the
    // number of children at 108. Two rows aim at 32-bit sums that wrap: 0xFFFFFFF0 + 112 gives 96,
    // which looks like an offset inside the asset, and a count of 0xFFFFFFFF added to an index
    // other than 0 comes out below that index.
    const Row rows[] = {
        {"header cut", [](std::vector<uint8_t>& b) { b.resize(6); }},
        {"root offset past the end", [](std::vector<uint8_t>& b) { putAt32(b, 4, 0xFFFFFFF0u); }},
        {"root node cut", [](std::vector<uint8_t>& b) { b.resize(8 + 100); }},
        {"first child past the nodes", [](std::vector<uint8_t>& b) { putAt32(b, 8 + 104, 9); }},
        {"child range past the nodes", [](std::vector<uint8_t>& b) { putAt32(b, 8 + 108, 0xFFFFFFFFu); }},
        {"name node past the nodes", [](std::vector<uint8_t>& b) { putAt32(b, 8 + 112 + 104, 77); }},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bad = good;
        r.spoil(bad);
        QeUIFontManager m;
        char name[32] = {};
        EXPECT_EQ(QE_EIO, m.loadFontEffects(bad.data(), uint32_t(bad.size()), name)) << r.what;
        EXPECT_EQ(0u, m.fontCount()) << r.what;
    }
    // A root name too long for a font gives no effects, and no font.
    std::vector<uint8_t> longName = good;
    // The root's name starts right after the header, and 32 letters are one more than a font name
    // can hold. Metadata cuts such a name; a database is accepted but makes no font.
    memset(&longName[8], 'n', 32);
    QeUIFontManager m;
    char name[32] = {};
    EXPECT_EQ(QE_OK, m.loadFontEffects(longName.data(), uint32_t(longName.size()), name));
    EXPECT_EQ(0u, m.fontCount());
}

// The fonts the data build drew: the UI system's manager reads both parts of each, and the
// measures are the face's (DejaVu Sans Bold: A and V advance 396 of 512, kerned by -35).
class ui_fonts_Built : public uicore::UICore {};

TEST_F(ui_fonts_Built, TheProjectFontsLoadThroughTheUISystem)
{
    QeUIFontManager& fonts = *system.getFontManager();
    for (const char* font : {"grobold_osd_2d", "Groboldov_3d", "Japanese_std_2d", "Russian_2d", "Polish_2d", "icons"}) {
        const std::vector<uint8_t> meta = qetest::readBytes(qetest::binaryPath((std::string("data/fonts/") + font + ".uifm").c_str()));
        const std::vector<uint8_t> db = qetest::readBytes(qetest::binaryPath((std::string("data/fonts/") + font + ".uifd").c_str()));
        char name[32] = {};
        ASSERT_EQ(QE_OK, fonts.loadFontEffects(db.data(), uint32_t(db.size()), name)) << font;
        ASSERT_EQ(QE_OK, fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), name)) << font;
        const QeUIFont* f = fonts.find(font);
        ASSERT_NE(nullptr, f) << font;
        EXPECT_GE(f->batchEffectCount(), 1u) << font;
        EXPECT_NE(nullptr, f->findEffect("A")) << font; // a drawable character has its effect
        EXPECT_EQ(nullptr, f->findEffect(" ")) << font;  // the blank draws nothing
    }
    // The count is exact, so the test relies on the system's manager starting without fonts.
    EXPECT_EQ(6u, fonts.fontCount());
    const QeUIFont& bold = *fonts.find("grobold_osd_2d");
    // 757 / 512 is about 1.4785.
    EXPECT_NEAR((396 + 396 - 35) / 512.0f, bold.measureText(u"AV", 1.0f, 0, QeUITextCase::Keep), 1e-5f);
    // The second text is the lower case of the first, Polish letters outside ASCII, so Upper has
    // to map more than a to z for the widths to agree.
    EXPECT_NEAR(bold.measureText(u"\u0104\u0106", 1, 0, QeUITextCase::Keep), bold.measureText(u"\u0105\u0107", 1, 0, QeUITextCase::Upper), 1e-5f);
    EXPECT_EQ(u'?', bold.glyphFor(u'\u3042')); // no kana in the face: the default character
}
