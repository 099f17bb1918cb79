// The C run time's start of halvex-win: the stand-in takes the process's
// arguments as its command line and the program's manifest as its default
// activation context, then WinMain runs with the text after the program
// name, as Windows passes it.
#include <string>

#include "platform/windows/entry/win_entry.h"
#include "platform/windows/entry/win_manifest.h"
#include "platform/windows/standin/win_activation_context.h"
#include "platform/windows/standin/win_command_line.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_process_start.h"
#include "platform/shared/script_host.h"

int main(int argc, char **argv) {
    // A script host the player started for itself runs nothing else.
    if (KvScriptHostIsChildStart(argc, argv))
        return KvScriptHostChildMain(argv[2]);
    KvStandinStartProcess(argc, argv);
    KvStandinSetApplicationManifest(kKvWinApplicationManifest);
    std::string tail = KvStandinUtf8FromWide(KvWinCommandLineTail(GetCommandLineW()));
    return KvWinMain(nullptr, nullptr, tail.c_str(), 1);
}
