// Exposed items: one tweakable thing of a running object that a development tool sees and edits
// over the tool link: an int, float or bool variable, a group marker or a function. Each item
// takes a process-wide unique id (shared with exposed instances). Items are not locked: the
// exposure manager calls them under its lock. The classes keep default visibility so code loaded
// at run time can make items of its own.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

struct Qevo__Proto__Exposure__ExposeClassItem;
struct Qevo__Proto__Exposure__ClassItemChanged;

namespace qevo {

class QeIAllocPool;

// The tool's item kinds (ExposeClassItem.ExposedType).
enum QeExposedType : uint32_t {
    QE_EXPOSED_UNKNOWN = 0,
    QE_EXPOSED_VARIANT = 1,
    QE_EXPOSED_FUNCTION = 2,
    QE_EXPOSED_GROUP_BEGIN = 3,
    QE_EXPOSED_GROUP_END = 4,
    QE_EXPOSED_USER_DATA = 5,
};

typedef uint32_t QeExposedItemType;    // passed to the tool as itemDisplayType
typedef uint32_t QeExposureUIElement;  // passed to the tool as uiEditType
enum : QeExposureUIElement {
    QE_EXPOSURE_UI_FUNCTION = 6,
    QE_EXPOSURE_UI_GROUP = 7,
};

class __attribute__((visibility("default"))) QeExposedItemBase {
public:
    // Name, description and a non-empty parameter string are copied from `pool`, so callers may
    // build them in local buffers.
    QeExposedItemBase(QeIAllocPool& pool, uint32_t exposedType, QeExposedItemType displayType,
                      QeExposureUIElement uiElement, const char* name, const char* description,
                      const char* paramString);
    virtual ~QeExposedItemBase();
    QeExposedItemBase(const QeExposedItemBase&) = delete;
    QeExposedItemBase& operator=(const QeExposedItemBase&) = delete;

    virtual bool hasChanged() = 0;
    // Fills the item's own fields; the caller fills instanceUID, className and instanceName.
    virtual QEerrno serialise(Qevo__Proto__Exposure__ExposeClassItem& message);
    virtual QEerrno deserialise(const Qevo__Proto__Exposure__ClassItemChanged& message); // changes nothing
    virtual void update() = 0;

    QeIAllocPool& getPool() const { return *pool; }
    uint32_t getId() const { return id; }
    uint32_t getExposedType() const { return exposedType; }
    QeExposedItemType getDisplayType() const { return displayType; }
    QeExposureUIElement getUIElement() const { return uiElement; }
    const char* getName() const { return name != nullptr ? name : ""; }
    const char* getDescription() const { return description != nullptr ? description : ""; }
    const char* getParamString() const { return paramString != nullptr ? paramString : ""; }

private:
    QeIAllocPool* pool;
    uint32_t id;
    uint32_t exposedType;
    QeExposedItemType displayType;
    QeExposureUIElement uiElement;
    char* name;        // from pool; null when empty
    char* description; // from pool; null when empty
    char* paramString; // from pool; null when empty
};

// A variable of type int, float or bool; exposed type VARIANT.
template <class T>
class __attribute__((visibility("default"))) QeExposedItem : public QeExposedItemBase {
public:
    QeExposedItem(QeIAllocPool& pool, T* value, const char* name, const char* description, const char* paramString,
                  QeExposedItemType displayType, QeExposureUIElement uiElement);
    ~QeExposedItem() override;

    // True when the variable differs from the value last sent (a NaN always differs).
    bool hasChanged() override;
    QEerrno serialise(Qevo__Proto__Exposure__ExposeClassItem& message) override;
    // Writes the message's value into the variable; 5 when its buffer is shorter than T. The last
    // value stays, so the change is reported (and sent back) at the next update.
    QEerrno deserialise(const Qevo__Proto__Exposure__ClassItemChanged& message) override;
    void update() override; // last value = the variable
    virtual T getValue() const;
    virtual void setValue(const T& value); // no change is reported for it

private:
    T* variable;
    T lastValue;
};

extern template class QeExposedItem<int>;
extern template class QeExposedItem<float>;
extern template class QeExposedItem<bool>;

// Brackets the items of a group in the tool: GROUP_BEGIN or GROUP_END with the group's name.
class __attribute__((visibility("default"))) QeExposedGroupMarker : public QeExposedItemBase {
public:
    QeExposedGroupMarker(QeIAllocPool& pool, const char* name, bool begin);
    bool hasChanged() override { return false; }
    void update() override {}
};

// A call the tool can make; subsystems derive from it for the call itself.
class __attribute__((visibility("default"))) QeExposedFunction : public QeExposedItemBase {
public:
    QeExposedFunction(QeIAllocPool& pool, const char* name, const char* description);
    bool hasChanged() override { return false; }
    void update() override {}
};

} // namespace qevo
