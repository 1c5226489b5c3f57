// The lists of events and tracks the career, playlist and custom-championship screens show.
// "UIMarshalCareerEventList" lists the events of the lead career's championship at
// "champ_lookup", "UIMarshalPlaylistEventList" the tracks of a playlist, and both turn a
// location picture every 5 s of real time; "UIMarshalCustomCareerEventList" lists local player
// 0's own championship; "MarshalEventName" names an event of the championship at "champ_lookup";
// "MarshalTrack" offers the playable tracks, one cursor a quadrant, and writes the chosen
// track's index into its bound 32-bit value. None of them changes the events. Update thread.
#pragma once
#include "base/core/QeStopwatch.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class ChampionshipDatabaseEntry;
class CustomChampionship;
class DatabaseStore;
class RaceEventSettings;
class TrackDatabaseEntry;
} // namespace game
namespace network {
struct Playlist;
}

namespace ui {

struct ManagerData;

// The lead career's championship as its event list reads it.
struct CareerListFacts {
    uint32_t eventCount = 0;
    int32_t bestPosition = 0; // 1 gold, 2 silver, 3 bronze; other: no medal
    bool locked = true;
};

// What the lists reach of the game; a missing hook or source answers "nothing".
struct EventListServices {
    const ManagerData* data = nullptr;         // "champ_lookup" and the playable tracks
    const game::DatabaseStore* store = nullptr; // tracks and championship templates
    void* context = nullptr;
    // The lead career's championship `index`; false without a lead player, career or record.
    bool (*career)(void* context, int32_t index, CareerListFacts* out) = nullptr;
    // Event `event` of that championship; null past its events.
    const game::RaceEventSettings* (*careerEvent)(void* context, int32_t index, uint32_t event) = nullptr;
    // Local player 0's own championship; null without.
    const game::CustomChampionship* (*customChampionship)(void* context) = nullptr;
    // The playlist of that id; null for none, for the any-playlist id and without a manager.
    const network::Playlist* (*playlist)(void* context, uint32_t id) = nullptr;
    // The track the event options select (an index into the track collection); -1 none.
    int32_t (*selectedTrack)(void* context) = nullptr;
    const char* (*localise)(void* context, const char* key) = nullptr; // null: no text
    // Seconds since the last call; null: the list's own stopwatch.
    double (*lapSeconds)(void* context) = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findEventListServices(EventListServices* out);

// The location picture's turn: each request adds the real time since the last; at 5 s it moves
// on by one and starts counting again, so it turns at most once a request.
struct LocationRotation {
    static constexpr float kTurnSeconds = 5.0f;
    float accumulated = 0.0f; // s
    uint32_t index = 0;
    void add(double seconds);
};

// Bound to any value; its rows are the events of the lead career's championship "champ_lookup".
class UIMarshalCareerEventList final : public SingleSelectionListSource {
public:
    static constexpr const char* kName = "UIMarshalCareerEventList";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const EventListServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    // "dev_name", "name" (localised), "race_mode", "event_index" of the row being read.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "location_flag_small", "rosette", "race_mode", "location_image" (turning).
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
    const LocationRotation& getRotation() const { return rotation; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    bool facts(CareerListFacts* out, int32_t* championship) const;
    const game::RaceEventSettings* eventAt(uint32_t event) const;

    EventListServices services;
    qevo::QeStopwatch stopwatch;
    LocationRotation rotation;
};

// Bound to a 32-bit playlist id; its rows are that playlist's tracks.
class UIMarshalPlaylistEventList final : public SingleSelectionListSource {
public:
    static constexpr const char* kName = "UIMarshalPlaylistEventList";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const EventListServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override; // "name"
    // "location_flag_small"; "location_image" turning over the playlist's tracks, or over every
    // track for the any-playlist id.
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    const LocationRotation& getRotation() const { return rotation; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const network::Playlist* boundPlaylist(qevo::QeUIDataBinding& binding, uint32_t* id) const;

    EventListServices services;
    qevo::QeStopwatch stopwatch;
    LocationRotation rotation;
};

// Bound to the player system; its rows are local player 0's own championship's events.
class UIMarshalCustomCareerEventList final : public SingleSelectionListSource {
public:
    static constexpr const char* kName = "UIMarshalCustomCareerEventList";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const EventListServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override; // "name", "race_mode"
    // "location_flag_small" of the row; "location_image" of the track the options select.
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const game::RaceEventSettings* rowEvent() const;

    EventListServices services;
};

// Bound to a 32-bit event index: that event's name in the championship "champ_lookup".
class MarshalEventName final : public OptionToggleSource {
public:
    static constexpr const char* kName = "MarshalEventName";
    static constexpr uint32_t kNoChampionshipCount = 24;
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const EventListServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const game::ChampionshipDatabaseEntry* championship(int32_t* lookup) const;

    EventListServices services;
};

// Bound to a 32-bit track index; one cursor a quadrant over the playable tracks.
class MarshalTrack final : public QuadrantListSource {
public:
    static constexpr const char* kName = "MarshalTrack";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the UI manager
    void setServices(const EventListServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    // The name key of the track at the row being read.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override; // its flag
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    // The chosen place's track index goes to the bound value.
    void onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    EventListServices services;
};

// Shared by the track lists: the track collection's entry at `index` (null outside it), the
// playable track at `place` (-1 outside the list), and the bound 32-bit track index set to it.
const game::TrackDatabaseEntry* trackEntryAt(const game::DatabaseStore* store, int32_t index);
int32_t playableTrackAt(const ManagerData* data, int32_t place);
uint32_t playableTrackCount(const ManagerData* data);
void writeBoundTrack(qevo::QeUIDataBinding& binding, const ManagerData* data, int32_t place);

} // namespace ui
