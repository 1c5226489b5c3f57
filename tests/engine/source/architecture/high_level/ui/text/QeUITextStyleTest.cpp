// Text styles: a style document read into the font manager (keys, enumerations, byte-swapped
// colours, drop-shadow offsets, a taken name), the language font substitution and resolving a
// name, which never fails.
#include "architecture/high_level/ui/text/QeUITextStyle.h"

#include "QeUIDocumentWriter.h"
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace qevo;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> styleDocument(const std::vector<std::pair<std::string, Params>>& styles)
{
    std::string xml = "<document><dict><list key=\"children\">";
    for (const auto& s : styles) {
        xml += "<dict><text key=\"name\">" + s.first + "</text><list key=\"params\">";
        for (const auto& p : s.second)
            xml += "<dict><text key=\"name\">" + p.first + "</text><text key=\"value\">" + p.second + "</text></dict>";
        xml += "</list></dict>";
    }
    xml += "</list></dict></document>";
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(qetool::buildUIDocument(xml.data(), xml.size(), &out, &error)) << error;
    return out;
}

} // namespace

TEST(ui_text_styles, DocumentParamsFillTheStyle)
{
    const std::vector<uint8_t> doc = styleDocument(
        {{"hud", {{"HEIGHT", "0.5"}, {"tracking", "0.02"}, {"textcase", "Upper"}, {"halign", "right"}, {"valign", "bottom"},
                  {"wrapping", "truncate"}, {"fontcolour", "0x11223344"}, {"dropShadowX", "0.1"}, {"dropShadowY", "-0.2"},
                  {"inheritlh", "2"}, {"font", "grobold_osd_2d"}, {"halign", "sideways"}, {"Wrapping", "none"}, {"unknown", "1"}}},
         {"hud", {{"height", "9"}}}});
    QeUIFontManager m;
    ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
    const QeUITextStyle* s = m.findStyle("hud");
    ASSERT_NE(nullptr, s);
    EXPECT_FLOAT_EQ(0.5f, s->height); // the first "hud" stays the one found
    EXPECT_FLOAT_EQ(0.02f, s->tracking);
    EXPECT_EQ(1, s->textCase);
    EXPECT_EQ(QE_UI_ALIGN_RIGHT, s->halign); // "sideways" is unknown: unchanged
    EXPECT_EQ(QE_UI_ALIGN_BOTTOM, s->valign);
    EXPECT_EQ(QE_UI_WRAP_TRUNCATE, s->wrapping); // "Wrapping" is not the text key "wrapping"
    EXPECT_EQ(0x44332211u, s->fontColour);
    EXPECT_EQ(0xFFFFFFFFu, s->outerColour);
    EXPECT_FLOAT_EQ(0.1f, s->dropShadowOffset[0]);
    EXPECT_FLOAT_EQ(-0.2f, s->dropShadowOffset[1]);
    EXPECT_EQ(1, s->inheritLineHeight);
    EXPECT_STREQ("grobold_osd_2d", s->fontName);
    EXPECT_FLOAT_EQ(0.3f, s->depth); // defaults where nothing was given
}

TEST(ui_text_styles, LanguageFontSubstitution)
{
    struct Row {
        int32_t language;
        const char* font;
        const char* becomes;
    };
    const Row rows[] = {
        {6, "Groboldov_3d", "Japanese_std_2d"}, {6, "grobold_osd_2d", "Japanese_std_2d"}, {6, "icons", "icons"},
        {7, "Groboldov_3d", "Russian_2d"},      {7, "grobold_osd_2d", "grobold_osd_2d"},  {7, "icons", "icons"},
        {8, "Groboldov_3d", "Polish_2d"},       {8, "grobold_osd_2d", "grobold_osd_2d"},  {8, "icons", "icons"},
        {0, "Groboldov_3d", "Groboldov_3d"},    {5, "Groboldov_3d", "Groboldov_3d"},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> doc = styleDocument({{"s", {{"font", r.font}}}});
        QeUIFontManager m;
        ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, r.language));
        EXPECT_STREQ(r.becomes, m.findStyle("s")->fontName) << r.language << " " << r.font;
    }
}

TEST(ui_text_styles, ResolvingNeverFails)
{
    QeUIFontManager m;
    EXPECT_STREQ("testdefault", qeUIResolveTextStyle(m, "nothing")->name);
    EXPECT_STREQ("Groboldov_3d", qeUIResolveTextStyle(m, "nothing")->fontName);
    EXPECT_EQ(QE_UI_WRAP_TRUNCATE, qeUIResolveTextStyle(m, "nothing")->wrapping);
    EXPECT_STREQ("style2", qeUIResolveTextStyle(m, "style2")->name);
    EXPECT_FLOAT_EQ(0.05f, qeUIResolveTextStyle(m, "style3")->depth);
    const std::vector<uint8_t> doc = styleDocument({{"default", {{"height", "0.7"}}}, {"style2", {{"height", "0.9"}}}});
    ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
    EXPECT_STREQ("default", qeUIResolveTextStyle(m, "nothing")->name);
    EXPECT_FLOAT_EQ(0.9f, qeUIResolveTextStyle(m, "style2")->height); // the manager's before the built-in
    EXPECT_STREQ("default", qeUIResolveTextStyle(m, std::string(40, 'd').c_str())->name);
}

TEST(ui_text_styles, MalformedDocuments)
{
    QeUIFontManager m;
    EXPECT_EQ(QE_EIO, qeUIReadTextStyleDocument("nope", 4, m, 0));
    struct Row {
        const char* what;
        const char* xml;
    };
    const Row rows[] = {
        {"no children", "<document><dict><text key=\"x\">y</text></dict></document>"},
        {"style without params", "<document><dict><list key=\"children\"><dict><text key=\"name\">a</text></dict></list></dict></document>"},
        {"param without value", "<document><dict><list key=\"children\"><dict><text key=\"name\">a</text><list key=\"params\">"
                                "<dict><text key=\"name\">height</text></dict></list></dict></list></dict></document>"},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(qetool::buildUIDocument(r.xml, strlen(r.xml), &bytes, &error)) << error;
        EXPECT_EQ(QEerrno(1), qeUIReadTextStyleDocument(bytes.data(), uint32_t(bytes.size()), m, 0)) << r.what;
    }
}

TEST(ui_text_styles, ParamNamesMatchByTheirKind)
{
    struct Row {
        const char* key;
        const char* value;
        float textScale;
        const char* font;
        int32_t halign;
    };
    // Numbers and colours match in any letter case; text and keyword names only exactly.
    const Row rows[] = {
        {"textscale", "2.5", 2.5f, "avant_garde_2d", QE_UI_ALIGN_LEFT},
        {"TextScale", "3", 3.0f, "avant_garde_2d", QE_UI_ALIGN_LEFT},
        {"TEXTSCALE", "0.5", 0.5f, "avant_garde_2d", QE_UI_ALIGN_LEFT},
        {"font", "icons", 1.0f, "icons", QE_UI_ALIGN_LEFT},
        {"Font", "icons", 1.0f, "avant_garde_2d", QE_UI_ALIGN_LEFT},
        {"halign", "CENTRE", 1.0f, "avant_garde_2d", QE_UI_ALIGN_CENTRE},
        {"halign", "Bottom", 1.0f, "avant_garde_2d", QE_UI_ALIGN_BOTTOM},
        {"HAlign", "right", 1.0f, "avant_garde_2d", QE_UI_ALIGN_LEFT},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> doc = styleDocument({{"s", {{r.key, r.value}}}});
        QeUIFontManager m;
        ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
        const QeUITextStyle* s = m.findStyle("s");
        ASSERT_NE(nullptr, s);
        EXPECT_FLOAT_EQ(r.textScale, s->textScale) << r.key << "=" << r.value;
        EXPECT_STREQ(r.font, s->fontName) << r.key << "=" << r.value;
        EXPECT_EQ(r.halign, s->halign) << r.key << "=" << r.value;
    }
}

TEST(ui_text_styles, ColoursKeepTheDocumentsByteOrderInMemory)
{
    const std::vector<uint8_t> doc = styleDocument(
        {{"s", {{"fontcolour", "0x11223344"}, {"lowFontcolour", "287454020"}, {"dropShadowcolour", "0377"}}}});
    QeUIFontManager m;
    ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
    const QeUITextStyle* s = m.findStyle("s");
    uint8_t bytes[4];
    memcpy(bytes, &s->fontColour, 4);
    EXPECT_EQ(bytes[0], 0x11); // R first
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x33);
    EXPECT_EQ(bytes[3], 0x44);
    EXPECT_EQ(s->lowColour, s->fontColour); // 287454020 is 0x11223344
    memcpy(bytes, &s->dropShadowColour, 4);
    EXPECT_EQ(bytes[3], 0xFF); // octal 0377 is the last byte
}

TEST(ui_text_styles, EachStyleStartsWithoutAShadowOffset)
{
    // The offset is collected per style: the previous style's values never carry over.
    const std::vector<uint8_t> doc = styleDocument({{"a", {{"dropShadowX", "0.25"}, {"dropShadowY", "0.5"}}},
                                                    {"b", {{"height", "0.4"}}},
                                                    {"c", {{"dropShadowY", "-1"}}}});
    QeUIFontManager m;
    ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
    const float expected[3][4] = {{0.25f, 0.5f, 0, 0}, {0, 0, 0, 0}, {0, -1.0f, 0, 0}};
    const char* names[3] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(expected[i][k], m.findStyle(names[i])->dropShadowOffset[k]) << names[i] << " " << k;
}

TEST(ui_text_styles, AMissingNodeStopsTheReadingAndKeepsWhatWasRead)
{
    struct Row {
        const char* what;
        const char* secondStyle; // the second child of "children", after a whole first style
        bool secondExists;
        float secondHeight;
    };
    const Row rows[] = {
        {"no name", "<dict><list key=\"params\"></list></dict>", false, 0},
        {"no params", "<dict><text key=\"name\">b</text></dict>", false, 0},
        {"param without name", "<dict><text key=\"name\">b</text><list key=\"params\"><dict><text key=\"value\">1</text></dict>"
                               "</list></dict>", true, 0.3f},
        // The first param is read, the reading stops at the second.
        {"param without value", "<dict><text key=\"name\">b</text><list key=\"params\"><dict><text key=\"name\">height</text>"
                                "<text key=\"value\">0.9</text></dict><dict><text key=\"name\">depth</text></dict></list></dict>",
         true, 0.9f},
        {"params not a list", "<dict><text key=\"name\">b</text><text key=\"params\">x</text></dict>", false, 0},
        {"child not a dict", "<text>b</text>", false, 0},
    };
    for (const Row& r : rows) {
        const std::string xml = std::string("<document><dict><list key=\"children\">"
                                            "<dict><text key=\"name\">a</text><list key=\"params\"><dict><text key=\"name\">"
                                            "height</text><text key=\"value\">0.7</text></dict></list></dict>") +
                                r.secondStyle +
                                "<dict><text key=\"name\">c</text><list key=\"params\"></list></dict></list></dict></document>";
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(qetool::buildUIDocument(xml.data(), xml.size(), &bytes, &error)) << error;
        QeUIFontManager m;
        EXPECT_EQ(QEerrno(1), qeUIReadTextStyleDocument(bytes.data(), uint32_t(bytes.size()), m, 0)) << r.what;
        ASSERT_NE(nullptr, m.findStyle("a")) << r.what;
        EXPECT_FLOAT_EQ(0.7f, m.findStyle("a")->height) << r.what;
        EXPECT_EQ(r.secondExists, m.findStyle("b") != nullptr) << r.what;
        if (r.secondExists) {
            EXPECT_FLOAT_EQ(r.secondHeight, m.findStyle("b")->height) << r.what;
        }
        EXPECT_EQ(nullptr, m.findStyle("c")) << r.what; // nothing after the stop
    }
}
