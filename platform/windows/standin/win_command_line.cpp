/*
 * Gives a POSIX process the command line and environment calls that Windows code expects. At start
 * the UTF-8 argv is joined into one UTF-16 string, which stays in a static and is handed out by
 * pointer; the splitter undoes that quoting and returns the arguments in a single malloc block.
 * The environment calls keep no state of their own and convert to and from UTF-8 around getenv,
 * setenv and environ. KvStandinStartProcess has to run first, or the command line is empty.
 */
#include "platform/windows/standin/win_command_line.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_process_start.h"

extern char **environ;

namespace {

std::u16string s_commandLine;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

// Backslashes are literal except in a run that ends at a quote, so a run is counted and written
// only once the next character is known. For example, say "hi" becomes "say \"hi\"", and an empty
// argument becomes "" so that it is not lost between blanks.
std::u16string KvStandinQuoteArgument(const std::u16string &argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos)
        return argument;
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            backslashes++;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

void KvStandinStartProcess(int argc, char **argv) {
    s_commandLine.clear();
    for (int index = 0; index < argc; index++) {
        if (index > 0)
            s_commandLine += u' ';
        std::u16string argument = KvStandinWideFromUtf8(argv[index]);
        // The program name is read without escapes: quotes only.
        if (index == 0 && argument.find_first_of(u" \t") != std::u16string::npos)
            s_commandLine += u"\"" + argument + u"\"";
        else
            s_commandLine += index == 0 ? argument : KvStandinQuoteArgument(argument);
    }
    if (getenv("COMSPEC") == nullptr)
        setenv("COMSPEC", "/bin/sh", 1);
    // A write to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

LPWSTR GetCommandLineW(void) {
    return s_commandLine.data();
}

LPWSTR *CommandLineToArgvW(LPCWSTR commandLine, int *r_count) {
    if (commandLine == nullptr || r_count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    const char16_t *p = commandLine;
    std::u16string program;
    if (*p == u'"') {
        for (p++; *p != 0 && *p != u'"'; p++)
            program += *p;
        if (*p == u'"')
            p++;
    } else {
        for (; *p != 0 && !IsBlank(*p); p++)
            program += *p;
    }
    arguments.push_back(program);
    for (;;) {
        while (IsBlank(*p))
            p++;
        if (*p == 0)
            break;
        std::u16string argument;
        bool quoted = false;
        // Quotes may open and close in the middle of an argument; a blank ends it only outside
        // them.
        while (*p != 0 && (quoted || !IsBlank(*p))) {
            size_t backslashes = 0;
            while (*p == u'\\') {
                backslashes++;
                p++;
            }
            if (*p == u'"') {
                // Two backslashes and a quote give one backslash and switch quoting; three give
                // one backslash and a literal quote.
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && p[1] == u'"') {
                    // A doubled quote inside quotes is one literal quote and leaves quoting on;
                    // this branch and the step after it pass both characters.
                    argument += u'"';
                    p++;
                } else {
                    quoted = !quoted;
                }
                p++;
            } else {
                argument.append(backslashes, u'\\');
                // The run of backslashes may have stopped at the terminator or at a blank, which
                // must end the argument rather than join it.
                if (*p != 0 && (quoted || !IsBlank(*p)))
                    argument += *p++;
            }
        }
        arguments.push_back(argument);
    }
    // One block: the pointers, then the strings.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (const std::u16string &argument : arguments)
        bytes += (argument.size() + 1) * sizeof(WCHAR);
    char *block = static_cast<char *>(malloc(bytes));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    LPWSTR *pointers = reinterpret_cast<LPWSTR *>(block);
    WCHAR *text = reinterpret_cast<WCHAR *>(block + (arguments.size() + 1) * sizeof(LPWSTR));
    for (size_t index = 0; index < arguments.size(); index++) {
        pointers[index] = text;
        memcpy(text, arguments[index].c_str(), (arguments[index].size() + 1) * sizeof(WCHAR));
        text += arguments[index].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *r_count = int(arguments.size());
    return pointers;
}

HANDLE LocalFree(HANDLE memory) {
    free(memory);
    return nullptr;
}

LPWSTR GetEnvironmentStringsW(void) {
    std::u16string block;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        block += KvStandinWideFromUtf8(*entry);
        block += u'\0';
    }
    block += u'\0';
    WCHAR *copy = static_cast<WCHAR *>(malloc((block.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, block.data(), block.size() * sizeof(WCHAR));
    copy[block.size()] = 0;
    return copy;
}

BOOL FreeEnvironmentStringsW(LPWSTR block) {
    free(block);
    return TRUE;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    const char *value = getenv(KvStandinUtf8FromWide(name).c_str());
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::u16string wide = KvStandinWideFromUtf8(value);
    // The size counts the NUL: for "abc" a size of 3 returns 4 and writes nothing, while a size of
    // 4 returns 3.
    if (buffer == nullptr || wide.size() >= size)
        return DWORD(wide.size() + 1);
    memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    // An empty value also returns 0; the cleared error tells it from an unset variable.
    SetLastError(ERROR_SUCCESS);
    return DWORD(wide.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    std::string key = KvStandinUtf8FromWide(name);
    if (key.empty() || key.find('=') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int status = value == nullptr ? unsetenv(key.c_str()) : setenv(key.c_str(), KvStandinUtf8FromWide(value).c_str(), 1);
    if (status != 0) {
        KvStandinSetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}
