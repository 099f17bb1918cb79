// The serial-control setting of serial ports: the players' shared parser.
#pragma once

#include "platform/shared/serial_control.h"

inline void KvMacApplySerialControl(const std::string &control, struct termios &x_settings) {
    KvPlatformApplySerialControl(control, x_settings);
}
