// Base of the flow states: a node of the flow tree with a phase (idle, entering, active,
// leaving), its children in document order, up to three numbered links and an exit link. The
// machine builds the tree from a flow document; the game's states supply onEnter, onUpdate and
// onExit. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "input/system/QeInputActionIdWrapper.h"

#include <cstdint>

namespace qevo {

class QeModuleSystem;

enum QeFlowPhase : uint32_t {
    QE_FLOW_IDLE = 0,
    QE_FLOW_ENTERING = 1,
    QE_FLOW_ACTIVE = 2,
    QE_FLOW_LEAVING = 3,
};

// onUpdate results: 0 stays, 1 to 3 take that link, 4 the exit link; any other value stays.
enum : uint32_t {
    QE_FLOW_STAY = 0,
    QE_FLOW_EXIT_LINK = 4,
};

// The two fixed state names.
const QeInputActionIdWrapper& qeFlowStateNone(); // "StateNone": no state, every unset link
const QeInputActionIdWrapper& qeFlowStateExit(); // "StateExit": leave

class QeFlowState {
public:
    typedef QeArray<QeFlowState*> Children;

    explicit QeFlowState(const char* name); // interns name
    virtual ~QeFlowState();
    QeFlowState(const QeFlowState&) = delete;
    QeFlowState& operator=(const QeFlowState&) = delete;

    // Called once when the document reader has made the state; context: the module system.
    virtual QEerrno initialise(QeModuleSystem* context) = 0;
    virtual bool onEnter(double time) = 0;      // true when entering is done
    virtual uint32_t onUpdate(double time) = 0; // a link number, see above
    virtual bool onExit(double time) = 0;       // true when leaving is done

    // One step of the state and its running child: the name of the state to go to when the
    // state has just finished leaving, "StateNone" otherwise.
    QeInputActionIdWrapper update(double time);
    // The first child of that name, or null.
    QeFlowState* findChild(const QeInputActionIdWrapper& childName) const;
    // 0 to 1 to 2 to 3, and from 3 back to 0.
    void advancePhase();

    const QeInputActionIdWrapper& getName() const { return name; }
    uint32_t getPhase() const { return phase; }
    QeFlowState* getActiveChild() const { return activeChild; }
    const QeInputActionIdWrapper& getNext() const { return next; }
    // Index 0 to 2: links 1 to 3; index 3: the exit link.
    const QeInputActionIdWrapper& getLink(uint32_t index) const { return links[index]; }
    void setLink(uint32_t index, const QeInputActionIdWrapper& target) { links[index] = target; }

    Children* children; // from the machine's pool, made by the document reader; null until then

private:
    QeInputActionIdWrapper name;
    uint32_t phase;
    QeInputActionIdWrapper links[4];
    QeInputActionIdWrapper next;
    QeFlowState* activeChild; // one of children, or null
};

} // namespace qevo
