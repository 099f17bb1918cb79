/*
 * Forks a child that becomes the opener, found through this process's PATH rather than the one in
 * envp, and blocks until it has ended.
 */
#include "platform/shared/xdg_launch.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/shared/child_fork.h"

int KvPlatformRunDesktopOpener(const std::string &target, char *const *envp) {
    std::string program = "xdg-open";
    char *argv[] = {program.data(), const_cast<char *>(target.c_str()), nullptr};
    pid_t child = KvPlatformForkChild();
    if (child == 0) {
        execvpe(argv[0], argv, envp);
        // Reached only when the exec failed.
        _exit(3);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
