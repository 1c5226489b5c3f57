// What the championship, lobby and pause screens show of the events about to be raced.
// "UIEventCardControl" fills the current event's card ("event_card_data") on "activate";
// "UIEventCardMarshal" gives the card's texts and icons; "UIMarshalEventList" lists the current
// structure's events; "ui::EventMarshal" names the current structure and event. None of them
// changes the events. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/event_structure/EventCard.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/GameControl.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class RaceEventSettings;
class TrackDatabaseEntry;
} // namespace game

namespace ui {

// The current structure and event as the event screens read them.
struct EventScreenFacts {
    const game::RaceEventSettings* event = nullptr; // the current event; null none
    uint32_t eventCount = 0;                         // of the current structure
    uint32_t currentEvent = 0;
    bool onlinePublic = false; // the game event mode is "online_public"
    int32_t kartClass = 0;     // the game's current kart class
    const char* structureName = nullptr; // null: the structure has no name
};

// What the event controls and marshals reach of the game; a missing hook answers "nothing".
struct EventScreenServices {
    void* context = nullptr;
    // False without a current structure and event.
    bool (*facts)(void* context, EventScreenFacts* out) = nullptr;
    // Event `index` of the current structure; null past its events.
    const game::RaceEventSettings* (*eventAt)(void* context, uint32_t index) = nullptr;
    // The track entry an event names; null when the track collection lacks it.
    const game::TrackDatabaseEntry* (*trackOf)(void* context, const game::RaceEventSettings& event) = nullptr;
    const char* (*localise)(void* context, const char* key) = nullptr; // null: no text
};
// The game module's: 22 without the game module.
qevo::QEerrno findEventScreenServices(EventScreenServices* out);

// "lng_champselect_eventnumber" localised, its "[cur]" and "[total]" replaced; cut to fit.
void eventNumberTitle(const EventScreenServices& services, uint32_t current, uint32_t total, char* out,
                      uint32_t capacity);

// Owns the card it publishes as "event_card_data".
class UIEventCardControl final : public GameControl<UIEventCardControl, qevo::QeUIControl, qevo::qeFourCC("ECDL")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "UIEventCardControl"
    static constexpr const char* kCardName = "event_card_data";
    using GameControl::GameControl;
    ~UIEventCardControl() override; // the card withdrawn when published
    // 22 without the game module or the UI module; publishes the card.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate": the card of the current event, then its modifier-count signal.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventScreenServices& services);
    const game::EventCard& getCard() const { return card; }

private:
    void fill();

    EventScreenServices services;
    game::EventCard card;
    bool published = false;
};

// Bound to "event_card_data".
class UIEventCardMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIEventCardMarshal";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // An icon shows only for a modifier the card holds.
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

// The current structure's events, one row each.
class UIMarshalEventList final : public SingleSelectionListSource {
public:
    static constexpr const char* kName = "UIMarshalEventList";
    // 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const EventScreenServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    // "dev_name", "name", "race_mode" and "event_index" of the row being read.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "race_mode" and "location_flag_small".
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "race_mode" and "location_flag_small" show, and "pill" is enabled, only on an event's row.
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    void adjustEnabled(qevo::QeUIDataBinding& binding, uint32_t field, bool* enabled) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const game::RaceEventSettings* rowEvent(qevo::QeUIDataBinding& binding);
    EventScreenServices services;
};

// The current structure and its current event.
class EventMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::EventMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const EventScreenServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    EventScreenServices services;
};

} // namespace ui
