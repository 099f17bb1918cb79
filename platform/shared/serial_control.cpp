// The serial-control setting ("baud=9600 parity=N data=8 stop=1") applied
// to terminal settings.
#include "platform/shared/serial_control.h"

#include <cstdlib>
#include <strings.h>

// The termios speeds are codes that need not equal the rate, so they come from a table: 9600 gives
// B9600. A rate not listed, such as 14400, answers false and leaves r_speed unset.
static bool BaudConstant(long baud, speed_t &r_speed) {
    static const struct {
        long baud;
        speed_t speed;
    } kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto &entry : kSpeeds) {
        if (entry.baud == baud) {
            r_speed = entry.speed;
            return true;
        }
    }
    return false;
}

// Changes only what the text names and leaves the rest of x_settings as it was. Unknown keys are
// ignored, and a later item overrides an earlier one. The caller still has to apply the settings
// to a device.
void KvPlatformApplySerialControl(const std::string &control, struct termios &x_settings) {
    size_t start = 0;
    // In "baud=9600 parity=N" the space at 9 ends the first item and the next starts at 10.
    // Doubled spaces give empty items, which are skipped for want of "=".
    while (start < control.size()) {
        size_t end = control.find(' ', start);
        if (end == std::string::npos)
            end = control.size();
        std::string item = control.substr(start, end - start);
        start = end + 1;
        size_t equals = item.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = item.substr(0, equals), value = item.substr(equals + 1);
        if (strcasecmp(key.c_str(), "baud") == 0) {
            speed_t speed;
            // Text that is not a number reads as 0, which is not in the table, so the old speeds
            // stay.
            if (BaudConstant(atol(value.c_str()), speed)) {
                cfsetispeed(&x_settings, speed);
                cfsetospeed(&x_settings, speed);
            }
        } else if (strcasecmp(key.c_str(), "parity") == 0 && !value.empty()) {
            // Only the first letter counts, so "even" works like "E"; other letters change
            // nothing.
            char parity = value[0];
            if (parity == 'E' || parity == 'e') {
                x_settings.c_cflag |= PARENB;
                // Odd parity set earlier would persist if this bit were not cleared.
                x_settings.c_cflag &= ~PARODD;
            } else if (parity == 'N' || parity == 'n') {
                x_settings.c_cflag &= ~(PARENB | PARODD);
            } else if (parity == 'O' || parity == 'o') {
                x_settings.c_cflag |= PARENB | PARODD;
            }
        } else if (strcasecmp(key.c_str(), "data") == 0) {
            tcflag_t size = value == "6" ? CS6 : value == "7" ? CS7 : value == "8" ? CS8 : 0;
            // The size is a field of several bits, so it is cleared first: adding CS7 to CS8 would
            // still read as CS8. Values other than 6, 7 and 8 keep the old size.
            if (size != 0)
                x_settings.c_cflag = (x_settings.c_cflag & ~CSIZE) | size;
        } else if (strcasecmp(key.c_str(), "stop") == 0) {
            // The flag knows only one or two stop bits, so 1.5 is set as one.
            if (value == "1" || value == "1.5")
                x_settings.c_cflag &= ~CSTOPB;
            else if (value == "2")
                x_settings.c_cflag |= CSTOPB;
        }
    }
}
