// The messages the input module posts to "update_task" when a pad is bound to or unbound from
// the default map: the pad's source and the number of the slot holding it, -1 when none does.
#pragma once
#include "input/system/QeInputBinding.h"
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace qevo {

class QeControllerMessage : public QeMessage {
public:
    QeInputSourceRef source;
    int32_t slot = -1;
};

class QeControllerConnectedMessage : public QeControllerMessage {
public:
    const char* getTypeName() const override { return "ctrllerconn"; }
};

class QeControllerDisconnectedMessage : public QeControllerMessage {
public:
    const char* getTypeName() const override { return "ctrllerdisc"; }
};

} // namespace qevo
