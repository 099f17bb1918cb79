#include "platform/shared/child_fork.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

pid_t KvPlatformForkChild(void) {
    // Signals wait while the child gives up the engine's handlers; one that
    // arrived meanwhile then takes its default action there.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pid_t child = fork();
    if (child == 0) {
        for (int number = 1; number < NSIG; number++) {
            struct sigaction current;
            if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_DFL ||
                current.sa_handler == SIG_IGN)
                continue;
            struct sigaction plain = {};
            plain.sa_handler = SIG_DFL;
            sigemptyset(&plain.sa_mask);
            sigaction(number, &plain, nullptr);
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return child;
}
