// The help bar: the catalogue a list reads from its layout's definitions (once per definition set,
// however often the screen loads), the screen interface's defaults reaching the list through its
// links' "node" attribute, and the bar's rows in catalogue order with their icons and texts.
#include "ui/controls/HelpTextControls.h"

#include "QeUIDocumentWriter.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "ui/HelpTexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

std::vector<std::string> defaultHints(const char* defaults)
{
    std::vector<std::string> names;
    ui::forEachDefaultHint(
        defaults, [](void* out, const char* name) { static_cast<std::vector<std::string>*>(out)->push_back(name); },
        &names);
    return names;
}

TEST(HelpTextDefaults, SplitAtBarsWithinTheFirst63Characters)
{
    struct Case {
        const char* defaults;
        std::vector<std::string> names;
    };
    const std::string sixtyOne = std::string(15, 'a') + "|" + std::string(15, 'b') + "|" + std::string(15, 'c') + "|" +
                                 std::string(13, 'd');
    const std::string across = sixtyOne + "|select";
    const Case cases[] = {
        {"select|back", {"select", "back"}},
        {"", {}},
        {"||back|", {"back"}},
        {"a_name_longer_than_fifteen", {"a_name_longer_t"}},
        {across.c_str(), {std::string(15, 'a'), std::string(15, 'b'), std::string(15, 'c'), std::string(13, 'd'), "s"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultHints(c.defaults), c.names) << c.defaults;
}

class HelpBar : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(qetool::buildUIDocument(kDefinitions, strlen(kDefinitions), &document, &error)) << error;
        ASSERT_EQ(qeUIOpenDocument(document.data(), uint32_t(document.size()), &package), QE_OK);
        ASSERT_EQ(qeUIRootDict(package, &root), QE_OK);
    }
    template <class Control>
    void destroy(Control* control)
    {
        control->release();
        FrontEndRig::destroy(control, Control::kTag);
    }
    // A screen's list reading the layout's definitions.
    ui::HelpText* loadList()
    {
        ui::HelpText* list = make<ui::HelpText>();
        if (list != nullptr)
            list->readDefinitions(QeUIPropertyReader(package, root), catalogue);
        return list;
    }
    // The interface's `out` signal reaches the list as `in`, with the "node" attribute declared.
    void link(ui::HelpTextInterface& from, const char* out, ui::HelpText& to, const char* in)
    {
        const uint32_t ids[] = {qeUIHashName("node")};
        const QeUIAttributeType types[] = {QeUIAttributeType::shortName};
        uint8_t* block = nullptr;
        ASSERT_EQ(qeUIBuildAttributes(module.getAllocator(), ids, types, 1, &block), QE_OK);
        ASSERT_EQ(module.getUISystem()->getDispatcher()->addPin(from.getEventLinks(), QeUILink::Kind::event,
                                                                 qeUIHashName(out), qeUIHashName(in), to.getId(), block),
                  QE_OK);
    }
    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> names;
        for (uint32_t r = 0; catalogue.shownAt(r) != nullptr; ++r)
            names.emplace_back(catalogue.shownAt(r)->name);
        return names;
    }
    std::string row(uint32_t r, const char* field)
    {
        QeUIString text;
        const bool any = ui::helpRowText(
            catalogue, r, qeUIHashName(field),
            [](void*, const char* key) { return std::string(key) == "lng_select" ? "Select" : nullptr; }, nullptr, text);
        std::string out = any ? text.c_str() : "(none)";
        text.release();
        return out;
    }

    // Catalogue order: select, back, page; a definition without icons adds nothing.
    static constexpr const char* kDefinitions =
        "<document><dict>"
        "<dict key=\"definition[0]\"><text key=\"name\">select</text><text key=\"text\">lng_select</text>"
        "<dict key=\"icons\"><text key=\"keyboard\">key_enter</text><text key=\"x360pad\">pad_a</text>"
        "<text key=\"x360wheel\">wheel_a</text></dict></dict>"
        "<dict key=\"definition[1]\"><text key=\"name\">back</text><text key=\"text\">lng_back</text>"
        "<dict key=\"icons\"><text key=\"keyboard\">key_esc</text><text key=\"x360pad\">pad_b</text>"
        "<text key=\"x360wheel\">wheel_b</text></dict></dict>"
        "<dict key=\"definition[2]\"><text key=\"name\">no_icons</text><text key=\"text\">lng_x</text></dict>"
        "<dict key=\"definition[3]\"><text key=\"name\">page</text><text key=\"text\">lng_page</text>"
        "<dict key=\"icons\"><text key=\"keyboard\">key_tab</text><text key=\"x360pad\">pad_lb</text>"
        "<text key=\"x360wheel\">wheel_lb</text></dict></dict>"
        "<dict key=\"definition[5]\"><text key=\"name\">after_a_gap</text>"
        "<dict key=\"icons\"></dict></dict>"
        "</dict></document>";

    std::vector<uint8_t> document;
    QeValuePackage package;
    QeUIDocDict root;
    ui::HelpTexts catalogue;
};

// Loading a screen twenty times leaves the catalogue at its first size; a second list of the
// same definitions adds nothing, and the entries leave with the last list.
TEST_F(HelpBar, TheCatalogueHoldsEachDefinitionSetOnce)
{
    ui::HelpText* first = loadList();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(catalogue.size(), 3u) << "select, back, page";
    EXPECT_STREQ(catalogue[2].name, "page");
    EXPECT_STREQ(catalogue[2].icons[ui::kHelpPad], "pad_lb");
    for (int load = 0; load < 20; ++load) {
        ui::HelpText* screen = loadList();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(catalogue.size(), 3u) << "load " << load;
        destroy(screen);
    }
    EXPECT_EQ(catalogue.size(), 3u) << "the first list still holds them";
    destroy(first);
    EXPECT_EQ(catalogue.size(), 0u);
}

// The screen's defaults show in catalogue order whatever their order in the text; the input kind
// picks every hint's icon.
TEST_F(HelpBar, TheInterfacesDefaultsShowInCatalogueOrderWithTheInputKindsIcons)
{
    ui::HelpText* list = loadList();
    auto* screen = make<ui::HelpTextInterface>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(list->setId(0x4854u), QE_OK);
    link(*screen, "initialised", *list, "initialised");
    link(*screen, "add_out", *list, "add");
    link(*screen, "remove_out", *list, "remove");
    screen->setDefaults("page|select|unknown");
    send(*screen, "enable");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"select", "page"}));
    EXPECT_EQ(row(0, "label"), "Select");
    EXPECT_EQ(row(1, "label"), "<lng_page>") << "no translation";
    EXPECT_EQ(row(0, "icon"), "key_enter");
    EXPECT_EQ(row(2, "label"), "") << "a row past the shown hints";
    EXPECT_EQ(row(3, "label"), "(none)") << "past the catalogue";

    send(*list, "x360pad");
    EXPECT_EQ(row(0, "icon"), "pad_a");
    EXPECT_EQ(row(1, "icon"), "pad_lb");

    // A screen enabled again starts from a clear bar.
    screen->setDefaults("back");
    send(*screen, "enable");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"back"}));
    destroy(screen);
    destroy(list);
}

} // namespace
