// The UI module as the front end's controls meet it in a test: the UI heaps, the application, the
// module with the modules it links, the front end's control table registered with it, and a hook
// on its dispatcher that records every signal sent and its sender until a test reads them.
#pragma once
#include "engine/source/engine/systems/services/QeUIModuleTestRig.h"
#include "engine/systems/services/QeUIModule.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/controls/ControlTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qevo {
class QeUIEventDispatcher;
class QeUILink;
class QeUINodeBase;
} // namespace qevo

namespace uitest {

class FrontEndRig : public ::testing::Test {
protected:
    // `withControls` false leaves the registry empty, for tests that register classes of their own.
    explicit FrontEndRig(bool withControls = true) : withControls(withControls) {}

    void SetUp() override;
    void TearDown() override;

    // A control of the class registered under `tag`; null, and a test failure, when none is.
    qevo::QeUINodeBase* create(uint32_t tag);
    template <class Control>
    Control* make()
    {
        return static_cast<Control*>(create(Control::kTag));
    }
    void destroy(qevo::QeUINodeBase* node, uint32_t tag);
    template <class Control>
    void destroy(Control* control)
    {
        destroy(control, Control::kTag);
    }
    // `name` reaches `to` as a layout link's signal does, from `sender`.
    static void send(qevo::QeUINodeBase& to, const char* name, qevo::QeUINodeBase* sender = nullptr);
    static void send(qevo::QeUINodeBase& to, uint32_t signal, qevo::QeUINodeBase* sender = nullptr);

    struct Fired {
        const qevo::QeUINodeBase* sender;
        uint32_t signal;
    };
    // What the dispatcher delivers of the signals it holds, then every signal since the last read.
    std::vector<Fired> takeFired();
    void clearFired() { fired.clear(); } // forgets what was recorded; the dispatcher keeps what it holds
    std::vector<uint32_t> takeSignals();
    // The signals since the last read whose names are among `names`, by name, in order.
    std::vector<std::string> heard(std::initializer_list<const char*> names);
    // How often `name` went out since the last read.
    long count(const char* name);

    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    qetest::QeUIModuleLinks links;
    qevo::QeApplicationServices application;
    qevo::QeUIModule module;
    std::unique_ptr<ui::ControlTable> table; // null without the front end's controls
    qevo::QeUIEventDispatcher* dispatcher = nullptr;

private:
    static bool record(void* self, qevo::QeUINodeBase* sender, qevo::QeUILink* link, uint32_t signal);

    std::vector<Fired> fired;
    bool withControls;
    bool hooked = false;
};

} // namespace uitest
