// A game-value database holding two ribbon templates ("Trail", a flat strip, and "Tube") and the
// test-mode values, and a render-services double that finds every material and counts buffers.
#pragma once
#include "compiler/TuningSource.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "kart/ribbons/RibbonInstance.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

namespace ribbontest {

// Returns the tuning text that RibbonValues::SetUp parses and loads into the database. The
// adjacent literals join into a single string, so each piece has to carry its own \n or two
// entries would run together on one line. Tube leaves out several fields that Trail sets, among
// them width_offset, the scroll speeds and alpha_mod, so code that reads both templates has to
// cope with absent fields.
inline const char* ribbonSource()
{
    return "collection ribbons ribbon_base_template\n"
           "  record Trail\n"
           "    cp_count int 6\n"
           "    ex_detail int 2\n"
           "    mat_name string iaid://ixo_package/materials/fx_ribbon.material\n"
           "    alpha graph 1,1,0.5,0,0\n"
           "    width_curve graph 0.5,0.5,0.5,0.5\n"
           "    orientation float 0\n"
           "    width_scale float 2\n"
           "    width_offset float 0\n"
           "    cam_axis string D\n"
           "    cy_vol bool false\n"
           "    cy_detail int 4\n"
           "    cy_rot float 0\n"
           "    u_scale float 1\n"
           "    v_scale float 1\n"
           "    u_scroll float 0.5\n"
           "    v_scroll float 0\n"
           "    u_speed_mod float 0.1\n"
           "    v_speed_mod float 0\n"
           "    u_speed_mod_en bool true\n"
           "    v_speed_mod_en bool false\n"
           "    alpha_mod float 10\n"
           "    alpha_mod_en bool true\n"
           "    len_alpha bool false\n"
           "  end\n"
           "  record Tube\n"
           "    cp_count int 4\n"
           "    ex_detail int 1\n"
           "    mat_name string iaid://ixo_package/materials/fx_ribbon_tube.material\n"
           "    alpha graph 1,1,1,1\n"
           "    width_curve graph 0.25,0.25,0.25,0.25\n"
           "    width_scale float 1\n"
           "    orientation float 0\n"
           "    cam_axis string Y\n"
           "    cy_vol bool true\n"
           "    cy_detail int 3\n"
           "    cy_rot float 1\n"
           "    u_scale float 1\n"
           "    v_scale float 1\n"
           "    len_alpha bool true\n"
           "  end\n"
           "end\n"
           "ribbons.test_inst string trail\n"
           "ribbons.tst_bt_start bool false\n"
           "ribbons.tst_bt_stop bool false\n"
           "ribbons.tst_radius float 5\n"
           "ribbons.tst_height float 1\n"
           "ribbons.tst_speed float 2\n";
}

// Stands in for the renderer by keeping a balance of buffers instead of creating them. A test can
// compare live before and after: three creations and one destruction leave 2, and a balance of 0
// means that every buffer was given back.
class CountingServices : public game::RibbonRenderServices {
public:
    bool findMaterial(const char* uri, game::RibbonMaterialInfo* out) override
    {
        // A URI containing "missing" is the way for a test to provoke a failed lookup; out is left
        // untouched in that case. The URI must not be null, as a std::string is built from it.
        if (std::string(uri).find("missing") != std::string::npos)
            return false;
        *out = game::RibbonMaterialInfo{};
        out->passCount = 2;
        // The pass points into this object's stateBlock, so the services must outlive any material
        // info they filled in.
        out->passes[0] = game::RibbonMaterialPass{1, 7, stateBlock, sizeof(stateBlock)};
        out->passes[1] = game::RibbonMaterialPass{2, 8, stateBlock, sizeof(stateBlock)}; // another pass id
        // The three registers differ from one another, so a value written to the wrong one shows
        // up in a test.
        out->pointsRegister = 10;
        out->uvRegister = 4;
        out->orientationRegister = 5;
        return true;
    }
    void* createVertexBuffer(const float*, uint32_t bytes) override
    {
        ++live;
        lastBytes = bytes;
        // Every buffer gets the same non-null address. It passes for a successful creation, but
        // handles can't be told apart and must not be read as vertex data.
        return &live;
    }
    void destroyVertexBuffer(void* buffer) override
    {
        // Destroying null leaves the count alone, so releasing a buffer that was never created
        // does not upset the balance.
        if (buffer != nullptr)
            --live;
    }
    int live = 0;
    uint32_t lastBytes = 0;
    uint8_t stateBlock[16] = {};
};

// Loads the ribbon text for each test by turning it into a game-value file in memory and reading
// that back. The setters then change single values through game::getGameValue, by full name.
class RibbonValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        qetool::TuningSet set;
        std::string error;
        const char* text = ribbonSource();
        ASSERT_TRUE(qetool::readTuningSource("ribbons.tun", text, strlen(text), &set, &error)) << error;
        // The database is initialised before it reads the file, and is marked ready only once the
        // read has succeeded; a failed ASSERT returns from SetUp before that point.
        ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        database.setReady();
    }
    void TearDown() override { database.shutdown(); }

    static void setInt(const char* name, int32_t v)
    {
        game::GameValuePayload* p = game::getGameValue(name)->getPayload();
        // The type is checked before the static_cast, which would not notice a wrong one. A failed
        // ASSERT leaves only this helper, so the calling test carries on with the value unchanged.
        ASSERT_TRUE(p != nullptr && p->getType() == game::GAME_VALUE_INT) << name;
        static_cast<game::GameValueInt*>(p)->value = v;
    }
    static void setFloat(const char* name, float v)
    {
        game::GameValuePayload* p = game::getGameValue(name)->getPayload();
        ASSERT_TRUE(p != nullptr && p->getType() == game::GAME_VALUE_FLOAT) << name;
        static_cast<game::GameValueFloat*>(p)->value = v;
    }
    static void setBool(const char* name, bool v)
    {
        game::GameValuePayload* p = game::getGameValue(name)->getPayload();
        ASSERT_TRUE(p != nullptr && p->getType() == game::GAME_VALUE_BOOL) << name;
        static_cast<game::GameValueBool*>(p)->value = v ? 1 : 0;
    }
    static void editCurve(const char* name, const char* text)
    {
        game::GameValuePayload* p = game::getGameValue(name)->getPayload();
        ASSERT_TRUE(p != nullptr && p->getType() == game::GAME_VALUE_GRAPH) << name;
        // The curve is changed through its edit text rather than by writing samples, so the text
        // has to be one that the graph value accepts.
        ASSERT_EQ(static_cast<game::GameValueEditable*>(p)->setEditText(text, 255), qevo::QE_OK);
    }

    // Members are destroyed in reverse order, so the pool, declared first, outlives the database
    // that was initialised with it.
    qetest::QeTestPool pool;
    game::GameValueDatabase database;
    CountingServices services;
};

inline qevo::QeMatrix4 placedAt(float x, float y, float z)
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    // The translation goes in the fourth row, with w at 1, over an identity rotation.
    m.row[3] = qevo::QeVector4{x, y, z, 1.0f};
    return m;
}

} // namespace ribbontest
