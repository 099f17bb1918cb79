// Serial ports: opened as devices with the engine's serial-control setting,
// and listed for the driver names.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "mac_file_handle.h"
#include "mac_serial.h"
#include "mac_system.h"
#include "mac_text.h"

static const char kDefaultSerialControl[] = "baud=9600 parity=N data=8 stop=1";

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

void KvMacApplySerialControl(const std::string &control, struct termios &x_settings) {
    size_t start = 0;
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
            if (BaudConstant(atol(value.c_str()), speed)) {
                cfsetispeed(&x_settings, speed);
                cfsetospeed(&x_settings, speed);
            }
        } else if (strcasecmp(key.c_str(), "parity") == 0 && !value.empty()) {
            char parity = value[0];
            if (parity == 'E' || parity == 'e') {
                x_settings.c_cflag |= PARENB;
                x_settings.c_cflag &= ~PARODD;
            } else if (parity == 'N' || parity == 'n') {
                x_settings.c_cflag &= ~(PARENB | PARODD);
            } else if (parity == 'O' || parity == 'o') {
                x_settings.c_cflag |= PARENB | PARODD;
            }
        } else if (strcasecmp(key.c_str(), "data") == 0) {
            tcflag_t size = value == "6" ? CS6 : value == "7" ? CS7 : value == "8" ? CS8 : 0;
            if (size != 0)
                x_settings.c_cflag = (x_settings.c_cflag & ~CSIZE) | size;
        } else if (strcasecmp(key.c_str(), "stop") == 0) {
            if (value == "1" || value == "1.5")
                x_settings.c_cflag &= ~CSTOPB;
            else if (value == "2")
                x_settings.c_cflag |= CSTOPB;
        }
    }
}

KvIoHandle *KvMacSystem::openDevice(KvStringRef path, uint32_t mode) {
    static const int kFlags[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR, O_WRONLY | O_CREAT | O_APPEND};
    static const char *const kModes[] = {"rb", "wb", "r+b", "ab"};
    std::string text;
    if (mode > 3 || !KvMacStringToUtf8(path, text) || text.empty())
        return nullptr;
    // Never become the port's controlling process, never wait for a carrier.
    int descriptor = open(text.c_str(), kFlags[mode] | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE *stream = fdopen(descriptor, kModes[mode]);
    if (stream == nullptr) {
        close(descriptor);
        return nullptr;
    }
    setbuf(stream, nullptr);
    struct termios settings;
    if (tcgetattr(descriptor, &settings) == 0) {
        cfsetispeed(&settings, B9600);
        // Eight data bits, no parity, one stop bit; the receiver stays on and
        // modem lines are ignored so that the port can be read.
        settings.c_cflag = CS8 | CREAD | CLOCAL;
        std::string control = kDefaultSerialControl;
        if (g_serialControlString != nullptr)
            KvMacStringToUtf8(g_serialControlString, control);
        KvMacApplySerialControl(control, settings);
        tcsetattr(descriptor, TCSANOW, &settings);
    }
    return new KvMacFileHandle(stream, true);
}

bool KvMacSystem::listSerialDevices(KvListRef &r_list) {
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef()))
        return false;
    std::vector<std::string> names;
    if (DIR *directory = opendir("/sys/class/tty")) {
        while (struct dirent *item = readdir(directory)) {
            if (item->d_name[0] == '.')
                continue;
            // Ports backed by hardware have a device; virtual terminals do not.
            std::string device = std::string("/sys/class/tty/") + item->d_name + "/device";
            struct stat status;
            if (stat(device.c_str(), &status) == 0)
                names.push_back(item->d_name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string line = name + ",/dev/" + name + ",/dev/" + name;
        KvAutoString text;
        if (!KvMacStringFromUtf8(line, text.OutRef()) || !KvListAppend(list, text.Get()))
            return false;
    }
    r_list = list.Take();
    return true;
}
