// An Xvfb of a program's own: started on a display number it picks itself
// (-displayfd), with DISPLAY set to it, and stopped again.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char **environ;

struct KvPrivateXvfb {
    pid_t pid = 0;
    std::string display;
};

// Starts Xvfb with one screen of the size ("640x480x24") and sets DISPLAY;
// on failure gives the reason and leaves no server.
inline bool KvPrivateXvfbStart(const char *screen, KvPrivateXvfb &r_server, const char *&r_failure) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        r_failure = "no pipe";
        return false;
    }
    std::string fd = std::to_string(pipeEnds[1]);
    const char *arguments[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&r_server.pid, "Xvfb", nullptr, nullptr, const_cast<char **>(arguments), environ) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        r_server.pid = 0;
        r_failure = "no Xvfb";
        return false;
    }
    close(pipeEnds[1]);
    char number[32] = {};
    ssize_t length = read(pipeEnds[0], number, sizeof number - 1);
    close(pipeEnds[0]);
    if (length <= 0) {
        kill(r_server.pid, SIGTERM);
        waitpid(r_server.pid, nullptr, 0);
        r_server.pid = 0;
        r_failure = "Xvfb did not start";
        return false;
    }
    char display[16];
    snprintf(display, sizeof display, ":%d", std::atoi(number));
    r_server.display = display;
    setenv("DISPLAY", r_server.display.c_str(), 1);
    return true;
}

inline void KvPrivateXvfbStop(KvPrivateXvfb &x_server) {
    if (x_server.pid > 0) {
        kill(x_server.pid, SIGTERM);
        waitpid(x_server.pid, nullptr, 0);
        x_server.pid = 0;
    }
}
