// The help bar: "HelpText" (a list) holds a screen's hint definitions in the UI manager's
// catalogue and shows, hides and re-icons them; "HelpTextInterface" tells it which hints a screen
// shows (its "defaults", then "add" and "remove"); "UIMarshalHelpText" feeds the shown hints to the
// bar's rows in catalogue order. Hint names travel as the signals' "node" attribute. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo

namespace ui {

class HelpTexts;

class HelpText final : public qevo::QeUIList {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HelpText", parent UIList
    static constexpr uint32_t kTag = qevo::qeFourCC("HPTX");
    explicit HelpText(qevo::QeUIOwner* owner) : QeUIList(owner) {}
    ~HelpText() override; // lets go of its definitions when release did not
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The list's properties, then "definition[0]", "definition[1]" ... until the first missing
    // one, into the UI manager's catalogue; 22 without the game module's UI manager.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void release() override;
    // Reads the definitions of `reader` into `catalogue` (a catalogue not owned by the control).
    void readDefinitions(const qevo::QeUIPropertyReader& reader, HelpTexts& catalogue);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void letGo();
    HelpTexts* catalogue = nullptr; // the UI manager's; outlives the screens
    uint32_t set = 0;
    bool holdsSet = false;
};

class HelpTextInterface final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HelpTextInterface", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("HPTI");
    static constexpr uint32_t kDefaultsBytes = 128;
    explicit HelpTextInterface(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "defaults" (at most 127 characters).
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "enable": "initialised", then "add_out" for each default hint; "add" and "remove" pass
    // their "node" on as "add_out" and "remove_out".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void setDefaults(const char* text); // cut to 127 characters
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    // Delivered at once, so each hint's name reaches the list before the next overwrites it.
    void deliverNow(uint32_t signal, const char* name);
    static void addDefault(void* self, const char* name);
    char defaults[kDefaultsBytes] = {};
};

// The bar's text for `row`: "label" the localised text key of the row-th shown hint (the key in
// angle brackets without a translation), any other field its icon for its input kind; false
// (and `out` untouched) past the catalogue.
bool helpRowText(const HelpTexts& catalogue, uint32_t row, uint32_t field,
                 const char* (*localise)(void* context, const char* key), void* context, qevo::QeUIString& out);

class HelpTextMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalHelpText";
    static constexpr uint32_t kRows = 5;
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    bool setIndex(qevo::QeUIDataBinding& binding, uint32_t row) override; // the row being read
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    uint32_t row = 0;
    uint32_t lastLabels[kRows] = {}; // djb2 of each row's last translation
};

} // namespace ui
