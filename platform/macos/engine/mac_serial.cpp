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
        KvPlatformApplySerialControl(control, settings);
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
