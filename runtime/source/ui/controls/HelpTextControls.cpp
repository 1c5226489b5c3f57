// The help bar's controls and marshal. The catalogue lives in the UI manager's data; a list joins
// its definitions when it reads its properties and lets go of them when it is released, so
// loading a screen again leaves the catalogue as it was.
#include "ui/controls/HelpTextControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "ui/HelpTexts.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>
#include <cstring>

namespace ui {

using qevo::qeUIHashName;

namespace {

constexpr uint32_t kInitialised = qeUIHashName("initialised");
constexpr uint32_t kAdd = qeUIHashName("add");
constexpr uint32_t kRemove = qeUIHashName("remove");
constexpr uint32_t kAddOut = qeUIHashName("add_out");
constexpr uint32_t kRemoveOut = qeUIHashName("remove_out");
constexpr uint32_t kEnable = qeUIHashName("enable");
constexpr uint32_t kKeyboard = qeUIHashName("keyboard");
constexpr uint32_t kPad = qeUIHashName("x360pad");
constexpr uint32_t kWheel = qeUIHashName("x360wheel");
constexpr uint32_t kNode = qeUIHashName("node");
constexpr uint32_t kLabel = qeUIHashName("label");
constexpr uint32_t kVisible = qeUIHashName("visible");
// One list reads no more definitions than the catalogue's own entry limit, which also sizes the
// local array in readDefinitions.
constexpr uint32_t kMaxDefinitions = HelpTexts::kMaxEntries;

// The hint name a signal carries, terminated; false without one.
bool readNode(const qevo::QeUIPin& pin, char (&out)[HelpEntry::kNameBytes])
{
    // The lookup asks for the short-name type as well as the "node" key, and a signal without such
    // an attribute is ignored by the callers.
    const uint8_t* value = qevo::qeUIFindAttribute(pin.attributes, kNode, qevo::QeUIAttributeType::shortName);
    if (value == nullptr)
        return false;
    // Copies a fixed number of bytes whatever the name's length, so the attribute must hold at
    // least kNameBytes - 1 of them. The terminator is added separately because a name that fills
    // the field has none within the copied bytes.
    memcpy(out, value, HelpEntry::kNameBytes - 1);
    out[HelpEntry::kNameBytes - 1] = '\0';
    // An empty name counts as no name, so an "add" or "remove" carrying one changes nothing.
    return out[0] != '\0';
}

// Looks the catalogue up afresh through the game module and its UI manager; null when either is
// absent, which the callers have to check.
HelpTexts* managerCatalogue()
{
    game::GameModule* game = game::GameModule::getInstance();
    Manager* manager = game != nullptr ? game::GameEventStructureFacade::findUIManager(game) : nullptr;
    return manager != nullptr ? &manager->getData().helpTexts : nullptr;
}

// Has the shape of helpRowText's localise hook. The context argument is unused because the owner
// is taken from the global UI context.
const char* ownerLocalise(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

// Multiplies by 33 and adds each byte, starting at 5381; "A" gives 5381 * 33 + 65 = 177638.
// Overflow wraps, as unsigned arithmetic does, and the cast keeps bytes above 127 from being added
// as negative numbers.
uint32_t hashOf(const char* text)
{
    uint32_t hash = 5381;
    for (; *text != '\0'; ++text)
        hash = hash * 33u + uint8_t(*text);
    return hash;
}

} // namespace

// ---- HelpText

const qevo::QeObjectTypeInfo HelpText::typeInfo("HelpText", "HelpText", &qevo::QeUIList::typeInfo);

const char* HelpText::className() const
{
    return typeInfo.getClassName();
}

HelpText::~HelpText()
{
    // Covers a list destroyed without release(); after a release holdsSet is already false and
    // this does nothing.
    letGo();
}

qevo::QEerrno HelpText::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIList::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    HelpTexts* found = managerCatalogue();
    // The list cannot work without a catalogue to join, so reading fails although the base
    // properties were read.
    if (found == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    readDefinitions(reader, *found);
    return qevo::QE_OK;
}

void HelpText::readDefinitions(const qevo::QeUIPropertyReader& reader, HelpTexts& into)
{
    // Leaving the earlier set first makes a repeated read replace this list's definitions instead
    // of adding them twice.
    letGo();
    HelpEntry read[kMaxDefinitions];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kMaxDefinitions; ++i) {
        // The longest key, "definition[" with ten digits and "]", takes 22 characters and a
        // terminator, so it fits.
        char key[24];
        snprintf(key, sizeof(key), "definition[%u]", i);
        qevo::QeUIPropertyReader definition(reader.getPackage(), reader.getDict());
        // The first missing index ends the list: with definitions 0, 1 and 3 in the layout, only 0
        // and 1 are read.
        if (reader.readPropertySet(key, &definition) != qevo::QE_OK)
            break;
        qevo::QeUIPropertyReader icons(reader.getPackage(), reader.getDict());
        if (definition.readPropertySet("icons", &icons) != qevo::QE_OK)
            continue; // a definition without icons adds no entry
        // The count moves apart from i, so skipped definitions leave no gap. If definition[1] has
        // no icons, definition[2] lands in read[1].
        HelpEntry& entry = read[count++];
        entry = HelpEntry();
        definition.readString("name", entry.name, sizeof(entry.name));
        definition.readString("text", entry.text, sizeof(entry.text));
        icons.readString("keyboard", entry.icons[kHelpKeyboard], HelpEntry::kNameBytes);
        icons.readString("x360pad", entry.icons[kHelpPad], HelpEntry::kNameBytes);
        icons.readString("x360wheel", entry.icons[kHelpWheel], HelpEntry::kNameBytes);
    }
    // The catalogue is remembered whatever addSet answers, because the link signals need it too.
    // holdsSet records whether there is a set to give back in letGo.
    catalogue = &into;
    holdsSet = into.addSet(read, count, &set);
}

void HelpText::letGo()
{
    // The flag makes the release happen once per set, however often release(), the destructor and
    // a new read call this. The catalogue pointer is kept.
    if (holdsSet && catalogue != nullptr)
        catalogue->releaseSet(set);
    holdsSet = false;
}

void HelpText::release()
{
    letGo();
    QeUIList::release();
}

void HelpText::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                           uint32_t sourceSignal)
{
    QeUIList::onLinkEvent(pin, sender, node, sourceSignal);
    // Signals that arrive before the definitions were read have no catalogue to act on and are
    // dropped after the base class has seen them.
    if (catalogue == nullptr)
        return;
    char name[HelpEntry::kNameBytes];
    // "initialised" empties the shown hints, so it has to arrive before the "add" signals of a new
    // screen. The name is read only for "add" and "remove"; the input-kind signals carry none.
    if (pin.toPin == kInitialised)
        catalogue->clearShown();
    else if ((pin.toPin == kAdd || pin.toPin == kRemove) && readNode(pin, name))
        catalogue->setShown(name, pin.toPin == kAdd);
    else if (pin.toPin == kKeyboard)
        catalogue->setInputKind(kHelpKeyboard);
    else if (pin.toPin == kPad)
        catalogue->setInputKind(kHelpPad);
    else if (pin.toPin == kWheel)
        catalogue->setInputKind(kHelpWheel);
}

qevo::QEerrno HelpText::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<HelpText>(module, blockCount);
}

// ---- HelpTextInterface

const qevo::QeObjectTypeInfo HelpTextInterface::typeInfo("HelpTextInterface", "HelpTextInterface",
                                                         &qevo::QeUIControl::typeInfo);

const char* HelpTextInterface::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno HelpTextInterface::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    char text[kDefaultsBytes] = {};
    reader.readString("defaults", text, sizeof(text));
    setDefaults(text);
    return qevo::QE_OK;
}

void HelpTextInterface::setDefaults(const char* text)
{
    // Null is stored as an empty list, and text longer than the buffer is cut.
    snprintf(defaults, sizeof(defaults), "%s", text != nullptr ? text : "");
}

// Sends one signal over the matching links straight away, writing the hint name into their pins
// first. Sending at once matters because all names share the same pin attributes: each must be
// delivered before the next overwrites it, as happens when several defaults follow one another.
void HelpTextInterface::deliverNow(uint32_t signal, const char* name)
{
    qevo::QeUIEventDispatcher* events = dispatcher();
    qevo::QeUILinkList* links = getEventLinks();
    if (events == nullptr || links == nullptr)
        return;
    // Zero-filled and copied one byte short, so the value is always terminated and the bytes after
    // a short name are defined. The receiving readNode copies the full width, not just the text.
    char value[HelpEntry::kNameBytes] = {};
    if (name != nullptr)
        strncpy(value, name, sizeof(value) - 1);
    for (uint32_t l = 0; l < links->size(); ++l) {
        qevo::QeUILink& link = *(*links)[l];
        if (link.id != signal)
            continue;
        // The null test in the loop condition leaves the attributes untouched for signals without
        // a name, such as "initialised". Otherwise each pin of the link gets the name, since each
        // may lead to a different receiver.
        for (uint32_t p = 0; name != nullptr && p < link.pins.size(); ++p)
            qevo::qeUISetAttribute(const_cast<uint8_t*>(link.pins[p]->attributes), kNode,
                                   qevo::QeUIAttributeType::shortName, value);
        events->deliver(link, this, this);
    }
}

// Callback for forEachDefaultHint, which hands back the interface passed as its context.
void HelpTextInterface::addDefault(void* self, const char* name)
{
    static_cast<HelpTextInterface*>(self)->deliverNow(kAddOut, name);
}

void HelpTextInterface::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                    uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    char name[HelpEntry::kNameBytes];
    if (pin.toPin == kEnable) {
        // "initialised" goes out before the defaults because a linked HelpText answers it by
        // clearing its shown hints; in the other order the defaults would be wiped as soon as they
        // were added.
        deliverNow(kInitialised, nullptr);
        forEachDefaultHint(defaults, &addDefault, this);
    } else if (pin.toPin == kAdd && readNode(pin, name)) {
        // The incoming "add" is passed on as "add_out" with the same name, so screens can talk to
        // this control without being linked to the list itself.
        deliverNow(kAddOut, name);
    } else if (pin.toPin == kRemove && readNode(pin, name)) {
        deliverNow(kRemoveOut, name);
    }
}

qevo::QEerrno HelpTextInterface::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<HelpTextInterface>(module, blockCount);
}

// ---- The bar's rows

bool helpRowText(const HelpTexts& catalogue, uint32_t row, uint32_t field,
                 const char* (*localise)(void* context, const char* key), void* context, qevo::QeUIString& out)
{
    // False means the row does not exist and out is untouched. An existing row with no hint
    // returns true with empty text, which clears what an earlier hint left there.
    if (row >= catalogue.size())
        return false;
    const HelpEntry* entry = catalogue.shownAt(row);
    if (entry == nullptr) {
        out.assign("");
        return true;
    }
    // Any field other than "label" is answered with the icon name for the entry's input kind.
    if (field != kLabel) {
        // The kind indexes the icon array, so a value outside 0 to kHelpInputKinds - 1 falls back
        // to icon 0 instead of reading past it.
        const int32_t kind = entry->inputKind >= 0 && entry->inputKind < kHelpInputKinds ? entry->inputKind : 0;
        out.assign(entry->icons[kind]);
        return true;
    }
    // A text key without a translation is shown in angle brackets: HELP_BACK would appear as
    // "<HELP_BACK>". A null hook gives the same result.
    const char* text = localise != nullptr ? localise(context, entry->text) : nullptr;
    if (text != nullptr)
        out.assign(text);
    else
        out.format("<%s>", entry->text);
    return true;
}

static const HelpTexts* boundCatalogue(qevo::QeUIDataBinding& binding)
{
    const auto* bound = static_cast<const HelpTexts*>(binding.value(sizeof(HelpTexts)));
    // A binding that yields no catalogue falls back to the UI manager's, so the marshal also works
    // on an unbound list. The result can still be null when there is no manager.
    return bound != nullptr ? bound : managerCatalogue();
}

uint32_t HelpTextMarshal::getItemCount(qevo::QeUIDataBinding& binding)
{
    const HelpTexts* catalogue = boundCatalogue(binding);
    return catalogue != nullptr ? catalogue->size() : 0;
}

bool HelpTextMarshal::setIndex(qevo::QeUIDataBinding&, uint32_t index)
{
    // getText and adjustVisible answer for this row, so it must be set before they are called. Any
    // index is accepted here; the readers check it against the catalogue's size.
    row = index;
    return true;
}

void HelpTextMarshal::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    const HelpTexts* catalogue = boundCatalogue(binding);
    // Only the "visible" field is decided here; other fields, or a missing catalogue, leave the
    // flag as given. With 8 places and 3 hints shown, rows 0 to 2 are visible and 3 to 7 hidden.
    if (field == kVisible && catalogue != nullptr)
        *visible = row < catalogue->size() && row < catalogue->shownCount();
}

void HelpTextMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const HelpTexts* catalogue = boundCatalogue(binding);
    if (catalogue == nullptr)
        return;
    // The row is built in a temporary so that it can be compared with the last label before the
    // element's own string is touched.
    qevo::QeUIString text;
    if (!helpRowText(*catalogue, row, field, &ownerLocalise, nullptr, text))
        return;
    // Only labels are remembered, and the bound keeps lastLabels from being indexed past its end.
    // Icons and rows from kRows on are copied each time.
    if (field == kLabel && row < kRows) {
        // An unchanged translation leaves the element's text alone.
        const uint32_t hash = hashOf(text.c_str());
        // A matching hash alone is not enough: an element whose text is empty, for example a newly
        // made one, still has to be filled.
        if (hash == lastLabels[row] && !out.isEmpty())
            return;
        lastLabels[row] = hash;
    }
    out.copy(text);
}

qevo::QEerrno HelpTextMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<HelpTextMarshal>(module, kName, made);
}

} // namespace ui
