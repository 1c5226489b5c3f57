// The environment system in a test: its render pool, a game-value store filled from tuning text,
// environment sets bound from it, a port that records every scope write and a race view of
// fake players, viewports and volumes.
#pragma once
#include "compiler/TuningSource.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestPool.h"
#include "track_data/EnvironmentRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace envtest {

// Every name the scope knows gets the index of its place in the system's table; names listed
// in `missing` are absent.
struct ScopeNames final : game::EnvironmentParameterNames {
    // Looked up before the table, so a name that the table does contain can still be reported as
    // absent.
    std::vector<std::string> missing;
    uint16_t findByName(const char* name) const override
    {
        for (const std::string& m : missing) {
            if (m == name)
                return kMissing;
        }
        // The index returned equals the parameter's number in the system's table. That is why a
        // recorded write can be compared directly with a kParam constant. A name found nowhere
        // gives kMissing.
        for (uint32_t p = 0; p < game::kParamCount; ++p) {
            if (strcmp(game::environmentParameterName(p), name) == 0)
                return uint16_t(p);
        }
        return kMissing;
    }
};

// Writes are kept in the order they arrive and none is dropped, so a test can ask for the latest
// value or look through the whole record. Closing a scope and setting a texture leave no trace.
struct RecordingPort final : game::EnvironmentRenderPort {
    struct Write {
        uint32_t scope;
        uint16_t index;
        float value[4];
    };
    std::vector<std::string> scopes; // opened, in order; a scope is its number from 1
    // The listener from the most recent openScope call. It is used for every scope, which suits a
    // system that passes the same listener each time. It stays null until a scope is opened.
    game::EnvironmentScopeListener* listener = nullptr;
    std::vector<Write> writes;

    void* openScope(const char* name, game::EnvironmentScopeListener& l) override
    {
        scopes.push_back(name);
        listener = &l;
        // The size is taken after the push, so the first handle is 1 and none is null. A handle is
        // just a number in pointer form and must not be dereferenced.
        return reinterpret_cast<void*>(uintptr_t(scopes.size()));
    }
    void closeScope(void*) override {}
    void setVector(void* scope, uint16_t index, const float value[4]) override
    {
        writes.push_back(Write{uint32_t(uintptr_t(scope)), index, {value[0], value[1], value[2], value[3]}});
    }
    void setTexture(void*, uint16_t, const void*) override {}
    // Completes every opened scope with the names.
    void completeAll(const game::EnvironmentParameterNames& names)
    {
        // With no scope opened the loop doesn't run, so the null listener isn't touched.
        for (const std::string& s : scopes)
            listener->onScopeReady(s.c_str(), names);
    }
    // The last value written for a parameter through viewport v's scope; false when none.
    bool last(uint32_t viewport, uint32_t parameter, float out[4]) const
    {
        // Searches from the newest write backwards, so values from earlier frames don't hide the
        // current one. Viewport v matches scope v + 1, which relies on the system opening the
        // player scopes in order.
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            if (it->scope == viewport + 1 && it->index == parameter) {
                memcpy(out, it->value, sizeof(it->value));
                return true;
            }
        }
        return false;
    }
};

struct FakeRaceView final : game::EnvironmentRaceView {
    uint32_t localPlayers = 1;
    uint32_t viewports = 1;
    std::map<int32_t, game::Player*> byController;
    std::map<uint32_t, game::Player*> followed; // viewport -> followed player (null: a kart without player)
    std::map<const game::Player*, game::EnvironmentVolumeView> volumes;
    // Negative until the system sets a distance, so a missing call can't pass for a real one.
    float farClip = -1.0f;
    uint32_t leftFrontEnd = 0;
    std::map<const game::Player*, game::EnvironmentKartMotion> karts;
    int32_t kartClass = 0;
    std::map<std::string, const game::PPDefinitionDatabaseEntry*> screenEffects;

    uint32_t countLocalPlayers() override { return localPlayers; }
    uint32_t countViewports() override { return viewports; }
    game::Player* findPlayerByController(int32_t c) override
    {
        auto it = byController.find(c);
        return it != byController.end() ? it->second : nullptr;
    }
    game::Player* findFollowedPlayer(uint32_t v, bool* follows) override
    {
        // Tells three cases apart: no entry means the camera follows nothing, an entry with null
        // means it follows a kart without a player, and otherwise the player is returned. Callers
        // need the flag, because the first two both return null.
        auto it = followed.find(v);
        *follows = it != followed.end();
        return *follows ? it->second : nullptr;
    }
    bool findKartVolume(const game::Player& player, game::EnvironmentVolumeView* out) override
    {
        // Players are looked up by address, so the same Player object has to be used when the
        // volume is placed and when it is queried. Without an entry the output is left untouched.
        auto it = volumes.find(&player);
        if (it == volumes.end())
            return false;
        *out = it->second;
        return true;
    }
    void setFarClip(float d) override { farClip = d; }
    void leaveFrontEnd() override { ++leftFrontEnd; }
    bool readKartMotion(const game::Player& player, game::EnvironmentKartMotion* out) override
    {
        auto it = karts.find(&player);
        if (it == karts.end())
            return false;
        *out = it->second;
        return true;
    }
    int32_t getEventKartClass() override { return kartClass; }
    bool wet = false; // the event runs in the rain
    bool isWetEvent() override { return wet; }
    std::string trackName; // empty: no event
    // An empty name is reported as null, which stands for no event. The pointer refers to the
    // string's own storage, so it is valid until trackName changes or the view is destroyed.
    const char* getEventTrackName() override { return trackName.empty() ? nullptr : trackName.c_str(); }
    const game::PPDefinitionDatabaseEntry* findScreenEffect(const char* name) override
    {
        // The name is turned into a std::string for the lookup, so it must not be null.
        auto it = screenEffects.find(name);
        return it != screenEffects.end() ? it->second : nullptr;
    }
};

// Fog "Fog Start Low" of each record names it in a picture-free way: the value read back says
// which set is in force.
inline const char* rigValues()
{
    // Each record has its own fog start, so one number read back identifies the set or the copy.
    // Colours are decimal forms of 32-bit values with alpha in the top byte, then red, green and
    // blue: 4294901760 is 0xFFFF0000, opaque red. Tests append their own lines after this text, so
    // it must end with a complete line.
    return "collection track_space pRenderingAtmospherics\n"
           "  record a\n"
           "    \"Fog Start Low\" float 100\n"
           "    \"Centered Colour\" colour 4294901760\n" // opaque red
           "    \"Centered Colour Scale\" float 2\n"
           "    collection oRA\n"
           "      record 4p\n"
           "        \"Fog Start Low\" float 140\n"
           "      end\n"
           "      record 2p\n"
           "        \"Fog Start Low\" float 120\n"
           "      end\n"
           "    end\n"
           "  end\n"
           "  record b\n    \"Fog Start Low\" float 200\n  end\n"
           "  record wet\n    \"Fog Start Low\" float 300\n  end\n"
           "  record flash\n    \"Fog Start Low\" float 400\n  end\n"
           "  record pre\n    \"Fog Start Low\" float 500\n  end\n"
           "  record post\n    \"Fog Start Low\" float 600\n  end\n"
           "  record track_default\n    \"Fog Start Low\" float 700\n  end\n"
           "end\n"
           "collection track_space pRenderingLighting\n"
           "  record a\n"
           "    lightShadowColour colour 4278255360\n" // opaque green
           "    lightShadowScale float 0.5\n"
           "    lightMidPoint float 0.25\n"
           "  end\n"
           "end\n"
           "collection track_space pRenderingPostProcess\n"
           "  record a\n    \"Bloom Threshold\" float 16\n    \"Colour stripe Index\" int 3\n  end\n"
           "end\n"
           "collection track_space_frontend pRenderingAtmospherics\n"
           "  record track_frontend\n    \"Fog Start Low\" float 800\n  end\n"
           "end\n"
           "collection track_space_frontend_globe pRenderingAtmospherics\n"
           "  record track_globe\n    \"Fog Start Low\" float 900\n  end\n"
           "end\n"
           "collection far_clip_planes track_setting\n"
           "  record oval\n"
           "    far_clip_1p_win float 3000\n"
           "    far_clip_2p_win float 2500\n"
           "    far_clip_4p_win float 1500\n"
           "  end\n"
           "  record partial\n    far_clip_1p_win float 3000\n  end\n"
           "end\n"
           "fe_character.lightsetup_0.dirx float 0\n"
           "fe_character.lightsetup_1.dirx float 90\n"
           "fe_character.lightsetup_2.dirx float 180\n"
           "teams.colours.team_id_1 colour 4278190335\n"; // opaque blue
}

struct EnvironmentRig {
    // The order of the steps matters. The database needs its pool before values are read, the sets
    // are bound from those values, and the system gets its heaps, port, view and UI before it is
    // initialised. The scopes are completed last, because initialising is what opens them and
    // supplies the listener. The checks use EXPECT, as an ASSERT can't return from a constructor.
    explicit EnvironmentRig(const std::string& extraValues = "", qevo::QeUISystem* ui = nullptr)
    {
        heaps.setUp({"ROR_ERIRERAR"}, "1M", "RENDER");
        EXPECT_EQ(database.initialise(&valuePool, nullptr), qevo::QE_OK);
        loadValues(std::string(rigValues()) + extraValues);
        for (const char* name : {"a", "b", "wet", "flash", "pre", "post"})
            sets[name].load(lists, "track_space", name, nullptr);
        environment.setMemoryContexts(&heaps.table);
        environment.setRenderPort(&port);
        environment.setRaceView(&view);
        environment.setUISystem(ui);
        EXPECT_EQ(environment.initialise(), qevo::QE_OK);
        environment.loadValues();
        port.completeAll(names);
        // The local index and the controller number must agree, so that controller 0 finds the
        // local player.
        local.setLocalIndex(0);
        view.byController[0] = &local;
    }
    ~EnvironmentRig()
    {
        // Takes things down in reverse: the system stops first, then the sets that viewports may
        // refer to are released into their lists, and the database goes last.
        environment.shutdown();
        for (auto& s : sets)
            s.second.release(lists);
        database.shutdown();
    }

    // Takes the text through the tool's own reader and writer, so the database reads the same
    // binary form that the tool produces. It returns void because ASSERT leaves the function with
    // a plain return. A failure here ends this function and not the constructor that called it.
    void loadValues(const std::string& text)
    {
        qetool::TuningSet set;
        std::string error;
        ASSERT_TRUE(qetool::readTuningSource("test", text.c_str(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }

    // The player's kart stands in a volume offering these sets (dry, wet, lightning, pre, post; "" none).
    void placeIn(const game::Player& player, const void* id, std::vector<std::string> kinds)
    {
        game::EnvironmentVolumeView volume;
        volume.volume = id;
        // Names past the number of set kinds are ignored, and kinds without a name keep the view's
        // initial value. A name the rig didn't load creates an empty set in the map, so a typing
        // error shows up as missing values and not as a crash. Pointers to map elements stay valid
        // when others are added.
        for (uint32_t k = 0; k < kinds.size() && k < game::kSetKindCount; ++k)
            volume.sets[k] = kinds[k].empty() ? nullptr : &sets[kinds[k]];
        // Replaces the player's earlier volume, which is how a test moves a kart from one volume
        // to another.
        view.volumes[&player] = volume;
    }
    // The last "Fog Start Low" written through viewport v's scope; -1 when none.
    float fogStart(uint32_t v) const
    {
        float value[4];
        return port.last(v, game::kParamFogRangesLow, value) ? value[0] : -1.0f;
    }

    // Members are destroyed in reverse order of declaration, so the environment goes first, while
    // the heaps, port, names and view it was given still exist. The lists are built on valuePool
    // and have to stay below it.
    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool valuePool;
    game::GameValueDatabase database;
    game::EnvironmentRecordLists lists{valuePool};
    std::map<std::string, game::TrackSpaceEnvironmentSet> sets;
    RecordingPort port;
    ScopeNames names;
    FakeRaceView view;
    game::Player local;
    game::EnvironmentSubSystem environment;
};

} // namespace envtest
