// "UIPopupTextMarshal": the texts of the popup shown, read through the bound block "popup" (the
// screen's Popup control); each text is a localisation key. With no popup shown the element's
// text stays as it was. Update thread.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo

namespace ui {

class Popup;

// The shown popup's text for `field` ("title", "body", "ok_button_text", "cancel_button_text",
// "retry_button_text", "busy_spinner_text"), translated by `localise` (null: no translation,
// shown as "<key>"), then through the popup's markup when it has one. False, `out` untouched,
// when no popup is shown or the field is another.
bool popupText(const Popup* popup, uint32_t field, const char* (*localise)(void* context, const char* key),
               void* context, qevo::QeUIString& out);

class PopupTextMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIPopupTextMarshal";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

} // namespace ui
