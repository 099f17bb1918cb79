#include "platform/macos/entry/mac_application.h"

int main(int argc, char **argv, char **envp) {
    return KvPlatformMain(argc, argv, envp);
}
