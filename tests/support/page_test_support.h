// What the page engine's tests share: a scratch folder of pages, python3's
// http.server serving it on 127.0.0.1 (tests/support/peers/page_http_peer.py),
// and a port nothing listens on.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives page tests a throwaway folder of files and an HTTP server over it, each living as long as
// its object. Tests write files through the folder object and hand its path to the server, whose
// constructor starts a child process and waits for the port number it prints. The server should be
// destroyed before the folder it serves, so declare it second.
class PageFolder {
public:
    PageFolder() {
        char pattern[] = "/tmp/halvex-pages-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~PageFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    // Writes the file (under the folder) and answers its path.
    std::string write(const std::string &name, const std::string &text) const {
        std::ofstream(m_path + "/" + name, std::ios::binary) << text;
        return m_path + "/" + name;
    }
    std::string url(const std::string &name) const { return "file://" + m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

class HttpPeer {
public:
    explicit HttpPeer(const std::string &folder) {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            close(input[1]);
            close(output[0]);
            std::string script = std::string(HALVEX_TEST_PEERS) + "/page_http_peer.py";
            execlp(HALVEX_TEST_PYTHON, HALVEX_TEST_PYTHON, script.c_str(), folder.c_str(), nullptr);
            _exit(127);
        }
        // With the parent's copy of the write end closed, a child that dies early, or fails to
        // exec and exits 127, ends the read below, so the port stays 0 instead of the constructor
        // hanging.
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        FILE *stream = fdopen(output[0], "r");
        if (stream != nullptr && std::fscanf(stream, "%d", &m_port) != 1)
            m_port = 0;
        if (stream != nullptr)
            std::fclose(stream);
    }
    ~HttpPeer() {
        if (m_input >= 0)
            close(m_input);
        // No signal is sent: closing the child's standard input above is its cue to stop, so the
        // close must come before this wait.
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
    }
    int port() const { return m_port; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    pid_t m_child = -1;
    int m_input = -1;
    int m_port = 0;
};

// A loopback port bound and closed again: connections to it are refused.
inline int RefusedPort() {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address holds port 0, so the kernel picks a free one, which getsockname then reads back.
    bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size);
    close(socket);
    return ntohs(address.sin_port);
}
