// The serial-control setting of serial ports.
#pragma once

#include <string>
#include <termios.h>

// Applies "key=value" items separated by spaces (baud, parity, data, stop;
// keys in any case); unknown keys, items without "=" and bad values change
// nothing.
void KvPlatformApplySerialControl(const std::string &control, struct termios &x_settings);
