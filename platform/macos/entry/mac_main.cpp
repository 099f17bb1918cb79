#include "platform/macos/entry/mac_application.h"
#include "platform/shared/script_host.h"

int main(int argc, char **argv, char **envp) {
    // A script host the player started for itself runs nothing else.
    if (KvScriptHostIsChildStart(argc, argv))
        return KvScriptHostChildMain(argv[2]);
    return KvPlatformMain(argc, argv, envp);
}
