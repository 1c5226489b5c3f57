// The popup text marshal. Id 81 is "no popup shown". A popup that asks for markup fills its
// texts' "[value_0]" ... "[size]" from the manager's "popup_data".
#include "ui/controls/PopupTextMarshal.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "ui/controls/MarshalFactory.h"
#include "ui/controls/PopupControls.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Turns a field name's hash into the matching text of the popup on screen. The marshal's getText
// takes the Popup from its binding and passes it to popupText, which finds the text's slot in
// kFields, translates its key and, when the popup has markup, expands the result into the output.
// No state is kept between calls, so each read follows the popup as it is at that moment.
constexpr int32_t kNoPopupShown = 81;

struct TextField {
    uint32_t field;
    PopupInterface::Text text;
};
constexpr TextField kFields[] = {
    {qeUIHashName("title"), PopupInterface::kTitle},
    {qeUIHashName("body"), PopupInterface::kBody},
    {qeUIHashName("ok_button_text"), PopupInterface::kOkText},
    {qeUIHashName("cancel_button_text"), PopupInterface::kCancelText},
    {qeUIHashName("retry_button_text"), PopupInterface::kRetryText},
    {qeUIHashName("busy_spinner_text"), PopupInterface::kSpinnerText},
};

const char* ownerLocalise(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

} // namespace

bool popupText(const Popup* popup, uint32_t field, const char* (*localise)(void* context, const char* key),
               void* context, qevo::QeUIString& out)
{
    // A null popup gives a null shown here, so the test below returns before it would call
    // getShownId on it.
    const PopupInterface* shown = popup != nullptr ? popup->getShownInterface() : nullptr;
    if (shown == nullptr || popup->getShownId() == kNoPopupShown)
        return false;
    for (const TextField& f : kFields) {
        if (f.field != field)
            continue;
        const char* key = shown->getText(f.text);
        const char* translated = localise != nullptr ? localise(context, key) : nullptr;
        // Declared outside the branch because translated may point into it until the text is
        // expanded or assigned below. A key too long for it is cut by snprintf.
        char missing[PopupInterface::kTextBytes + 3];
        if (translated == nullptr) {
            std::snprintf(missing, sizeof(missing), "<%s>", key);
            translated = missing;
        }
        if (const qevo::QeUIStringTable* markup = popup->getMarkup()) {
            const qevo::QeUIString source(translated);
            markup->expand(source, out);
        } else {
            out.assign(translated);
        }
        return true;
    }
    return false;
}

void PopupTextMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // The result can be dropped: when popupText returns false it has not written to out.
    popupText(static_cast<const Popup*>(binding.value(sizeof(Popup))), field, &ownerLocalise, nullptr, out);
}

qevo::QEerrno PopupTextMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<PopupTextMarshal>(module, kName, made);
}

} // namespace ui
