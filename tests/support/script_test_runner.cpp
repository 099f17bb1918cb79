// Runs one script test: PLAYER -ui FILE.kv under a time limit, then compares
// its standard output, standard error and exit status with FILE.out,
// FILE.err and FILE.status beside it (a missing .err means empty, a missing
// .status means 0). "@PLAYER@" in the expected texts stands for the player's
// path, which error lines begin with. A fourth argument names the expected
// files' base when the script was made elsewhere (a binary copy of a test).
// The player runs in a fresh empty folder, so files a test makes never meet
// another test's; FILE.in (of the base), when present, is its standard input.
// The player runs with TZ=UTC and LC_ALL=C, unless FILE.env (lines of
// NAME=VALUE) sets its own environment for that test. HALVEX_TEST_PEERS
// names the folder of the network tests' peers, HALVEX_TEST_PYTHON the
// interpreter that runs them.
// FILE.png.out, when present, checks the PNGs the test wrote: each of its
// lines "== NAME X,Y ..." names a picture in the work folder and the pixels
// to read, and is followed by what the probe ($HALVEX_PNG_PROBE) prints for
// them (size, colour type, chunks, gamma, density, palette, pixels).
// FILE.pdf.out, when present, checks the PDFs the test wrote in the same
// way: "== NAME" gives NAME's pages, metadata, destinations, text, fonts,
// images, outlines and links, "== NAME page N X,Y ..." page N rendered and
// probed (tests/support/pdf_summary.py). HALVEX_TEST_PDF_PRINTER names the
// built printer library, for tests that copy it.
// FILE.fixtures, when present, names generators in tests/fixtures, one a
// line, each run with the work folder to write the files the test reads.
// FILE.modules, when present, names module texts of tests/modules (NAME for
// NAME.hma), one a line, each assembled by halvex-module into the work
// folder as NAME.hmb.
// FILE.windowed, when present, runs the player without -ui, so that its
// stacks open in stand-in windows (offscreen).
// FILE.capture, when present, makes the media layer write what it plays
// (HALVEX_MEDIA_CAPTURE) and is compared with each captured WAV's rate,
// channels, length in frames and RMS levels (overall, then per channel).
//
// With --windows first the player is halvex-win: "@PLAYER@" is its engine
// path ("C:/..."), FILE.win.out, .win.err, .win.status, .win.png.out,
// .win.pdf.out and .win.capture stand in for the shared files where they
// exist, and each test has its own registry file.
//
// It is a program rather than a shell script because a script test starts
// a dozen helper processes that way, which cost as much as the player itself.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <dirent.h>

namespace {

struct ProcessRequest {
  std::vector<std::string> arguments;
  std::string folder;
  std::vector<std::string> environment;  // NAME=VALUE added to ours
  std::string input = "/dev/null";
  std::string output;
  std::string errors;  // empty: with the output
  bool append = false;
  int limitSeconds = 0;  // 0: no limit
};

struct ProcessResult {
  bool started = false;
  bool timedOut = false;
  int status = 0;  // as a shell reports it: the exit code, or 128 + signal
};

bool ReadFile(const std::string &path, std::string &text) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  text.clear();
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  fclose(file);
  return true;
}

bool WriteFile(const std::string &path, const std::string &text) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && written;
}

bool Exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string Absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The settings files' lines that say something: not empty, not a comment.
std::vector<std::string> SettingLines(const std::string &path) {
  std::string text;
  std::vector<std::string> settings;
  if (!ReadFile(path, text)) return settings;
  for (const std::string &line : Lines(text))
    if (!line.empty() && line[0] != '#') settings.push_back(line);
  return settings;
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  size_t index = 0;
  while (index < text.size()) {
    while (index < text.size() && isspace(static_cast<unsigned char>(text[index]))) index++;
    size_t start = index;
    while (index < text.size() && !isspace(static_cast<unsigned char>(text[index]))) index++;
    if (index > start) words.push_back(text.substr(start, index - start));
  }
  return words;
}

std::string ReplaceAll(std::string text, const std::string &what, const std::string &with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string ShellQuoted(const std::string &text) {
  return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

int OpenForChild(const std::string &path, int flags) {
  return open(path.c_str(), flags | O_CLOEXEC, 0644);
}

// Waits for the child up to the time limit, then ends it: TERM first, KILL
// five seconds later, as timeout(1) with --kill-after=5 does.
bool WaitWithin(pid_t child, int limitSeconds, int &waitStatus) {
  int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool timedOut = false;
  if (handle >= 0 && limitSeconds > 0) {
    struct pollfd watch = {handle, POLLIN, 0};
    int ready;
    do ready = poll(&watch, 1, limitSeconds * 1000);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      timedOut = true;
      kill(-child, SIGTERM);
      do ready = poll(&watch, 1, 5000);
      while (ready < 0 && errno == EINTR);
      if (ready == 0) kill(-child, SIGKILL);
    }
  }
  if (handle >= 0) close(handle);
  while (waitpid(child, &waitStatus, 0) < 0)
    if (errno != EINTR) return timedOut;
  return timedOut;
}

ProcessResult Run(const ProcessRequest &request) {
  ProcessResult result;
  std::vector<char *> arguments;
  for (const std::string &argument : request.arguments) arguments.push_back(const_cast<char *>(argument.c_str()));
  arguments.push_back(nullptr);
  int writeFlags = O_WRONLY | O_CREAT | (request.append ? O_APPEND : O_TRUNC);
  int input = OpenForChild(request.input, O_RDONLY);
  int output = OpenForChild(request.output, writeFlags);
  int errors = request.errors.empty() ? -1 : OpenForChild(request.errors, writeFlags);
  pid_t child = (input < 0 || output < 0 || (!request.errors.empty() && errors < 0)) ? -1 : fork();
  if (child == 0) {
    // Its own process group, so a timeout ends what it started too.
    setpgid(0, 0);
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors >= 0 ? errors : output, 2);
    if (!request.folder.empty() && chdir(request.folder.c_str()) != 0) _exit(126);
    for (const std::string &setting : request.environment) putenv(const_cast<char *>(setting.c_str()));
    execvp(arguments[0], arguments.data());
    _exit(errno == ENOENT ? 127 : 126);
  }
  for (int handle : {input, output, errors})
    if (handle >= 0) close(handle);
  if (child < 0) return result;
  setpgid(child, child);
  result.started = true;
  int waitStatus = 0;
  result.timedOut = WaitWithin(child, request.limitSeconds, waitStatus);
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  return result;
}

// Shows how two files differ, at most `lines` lines of a unified diff.
void ShowDifference(const std::string &expected, const std::string &actual, int lines) {
  std::string command = "diff -u " + ShellQuoted(expected) + " " + ShellQuoted(actual) + " | head -" +
                        std::to_string(lines);
  fflush(stdout);
  if (system(command.c_str()) == -1) printf("(diff could not run)\n");
}

class ScriptTest {
 public:
  ScriptTest(std::string player, std::string script, int limit, std::string base, bool windows)
      : player_(std::move(player)), script_(std::move(script)), limit_(limit), base_(std::move(base)),
        windows_(windows) {}

  ~ScriptTest() {
    if (!work_.empty())
      nftw(work_.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); },
           16, FTW_DEPTH | FTW_PHYS);
  }

  int run() {
    if (!makeWorkFolder()) {
      printf("could not make a work folder for %s: %s\n", script_.c_str(), strerror(errno));
      return 1;
    }
    if (!runFixtures() || !assembleModules()) return 1;
    ProcessResult player = runPlayer();
    if (!player.started) {
      printf("could not start %s for %s\n", player_.c_str(), script_.c_str());
      return 1;
    }
    if (player.timedOut) {
      printf("script test timed out after %ds: %s\n", limit_, script_.c_str());
      return 1;
    }
    bool failed = false;
    failed |= !compareStream("out", "standard output");
    failed |= !compareStream("err", "standard error");
    failed |= !comparePictures();
    failed |= !compareDocuments();
    failed |= !compareCapture();
    failed |= !compareStatus(player.status);
    return failed ? 1 : 0;
  }

 private:
  bool makeWorkFolder() {
    const char *temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                          "/halvex-script.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;
    work_ = name.data();
    run_ = work_ + "/run";
    return mkdir(run_.c_str(), 0700) == 0;
  }

  bool runFixtures() {
    std::string generators = base_ + ".fixtures";
    for (const std::string &generator : SettingLines(generators)) {
      ProcessRequest request;
      // Generators use the standard library only: no site packages to load.
      request.arguments = {HALVEX_SCRIPT_TEST_PYTHON, "-S", std::string(HALVEX_SCRIPT_TEST_FIXTURES) + "/" + generator,
                           run_};
      request.output = work_ + "/fixtures.log";
      ProcessResult result = Run(request);
      if (!result.started || result.status != 0) {
        std::string log;
        ReadFile(request.output, log);
        printf("fixture generator %s failed for %s:\n%s", generator.c_str(), script_.c_str(), log.c_str());
        return false;
      }
    }
    return true;
  }

  bool assembleModules() {
    for (const std::string &name : SettingLines(base_ + ".modules")) {
      ProcessRequest request;
      request.arguments = {HALVEX_SCRIPT_TEST_MODULE_TOOL, "assemble",
                           std::string(HALVEX_SCRIPT_TEST_MODULES) + "/" + name + ".hma", "-o",
                           run_ + "/" + name + ".hmb"};
      request.output = work_ + "/modules.log";
      ProcessResult result = Run(request);
      if (!result.started || result.status != 0) {
        std::string log;
        ReadFile(request.output, log);
        printf("module %s did not assemble for %s:\n%s", name.c_str(), script_.c_str(), log.c_str());
        return false;
      }
    }
    return true;
  }

  ProcessResult runPlayer() {
    ProcessRequest request;
    request.arguments = {player_, "-ui", script_};
    if (Exists(base_ + ".windowed")) request.arguments = {player_, script_};
    request.folder = run_;
    // Network tests start their peers from here, with this interpreter.
    request.environment = {"TZ=UTC", "LC_ALL=C", std::string("HALVEX_TEST_PEERS=") + HALVEX_SCRIPT_TEST_PEERS,
                           std::string("HALVEX_TEST_PYTHON=") + HALVEX_SCRIPT_TEST_PYTHON,
                           std::string("HALVEX_TEST_PDF_PRINTER=") + HALVEX_SCRIPT_TEST_PDF_PRINTER};
    if (windows_) request.environment.push_back("HALVEX_WIN_REGISTRY=" + work_ + "/registry");
    for (const std::string &setting : SettingLines(base_ + ".env")) request.environment.push_back(setting);
    if (Exists(base_ + ".capture")) {
      mkdir((work_ + "/capture").c_str(), 0700);
      request.environment.push_back("HALVEX_MEDIA_CAPTURE=" + work_ + "/capture");
    }
    if (Exists(base_ + ".in")) request.input = Absolute(base_ + ".in");
    request.output = work_ + "/out";
    request.errors = work_ + "/err";
    request.limitSeconds = limit_;
    return Run(request);
  }

  bool compareStream(const std::string &stream, const char *title) {
    std::string expected;
    if (ReadFile(expectedFile(stream), expected)) expected = ReplaceAll(expected, "@PLAYER@", playerAsEngineSees());
    std::string actual;
    ReadFile(work_ + "/" + stream, actual);
    if (expected == actual) return true;
    std::string expectedPath = work_ + "/expected." + stream;
    WriteFile(expectedPath, expected);
    printf("%s differs for %s:\n", title, script_.c_str());
    ShowDifference(expectedPath, work_ + "/" + stream, 40);
    return false;
  }

  bool comparePictures() {
    std::string request;
    if (!ReadFile(expectedFile("png.out"), request)) return true;
    const char *probe = getenv("HALVEX_PNG_PROBE");
    std::string probed = work_ + "/png.out";
    WriteFile(probed, "");
    for (const std::string &line : Lines(request)) {
      if (line.compare(0, 3, "== ") != 0) continue;
      std::string heading = line + "\n";
      appendTo(probed, heading);
      if (probe == nullptr || *probe == '\0') {
        appendTo(probed, "no PNG probe (HALVEX_PNG_PROBE) for " + script_ + "\n");
        continue;
      }
      ProcessRequest run;
      run.arguments = {probe};
      for (const std::string &word : Words(line.substr(3))) run.arguments.push_back(word);
      run.folder = run_;
      run.output = probed;
      run.append = true;
      Run(run);
    }
    std::string actual;
    ReadFile(probed, actual);
    if (actual == request) return true;
    printf("pictures differ for %s:\n", script_.c_str());
    ShowDifference(expectedFile("png.out"), probed, 60);
    return false;
  }

  bool compareDocuments() {
    std::string request;
    if (!ReadFile(expectedFile("pdf.out"), request)) return true;
    const char *probe = getenv("HALVEX_PNG_PROBE");
    ProcessRequest run;
    run.arguments = {HALVEX_SCRIPT_TEST_PYTHON, "-S", HALVEX_SCRIPT_TEST_PDF_SUMMARY,
                     probe != nullptr ? probe : "png_probe", Absolute(expectedFile("pdf.out"))};
    run.folder = run_;
    run.output = work_ + "/pdf.out";
    Run(run);
    std::string actual;
    ReadFile(run.output, actual);
    if (actual == request) return true;
    printf("documents differ for %s:\n", script_.c_str());
    ShowDifference(expectedFile("pdf.out"), run.output, 80);
    return false;
  }

  bool compareCapture() {
    std::string expected;
    if (!ReadFile(expectedFile("capture"), expected)) return true;
    std::vector<std::pair<long, std::string>> plays;
    std::string folder = work_ + "/capture";
    if (DIR *listing = opendir(folder.c_str())) {
      while (struct dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.compare(0, 5, "play-") == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".wav") == 0)
          plays.emplace_back(strtol(name.c_str() + 5, nullptr, 10), name);
      }
      closedir(listing);
    }
    std::sort(plays.begin(), plays.end());
    std::string summary = work_ + "/capture.out";
    WriteFile(summary, "");
    for (const auto &play : plays) {
      appendTo(summary, "== " + play.second + "\n");
      // soxi's rate, channels and frames on one line, then sox's RMS levels.
      ProcessRequest request;
      request.arguments = {"sh", "-c",
                           "soxi \"$1\" | sed -n 's/^Sample Rate *: */rate /p; s/^Channels *: */channels /p; "
                           "s/^Duration *:.*= *\\([0-9]*\\) samples.*/frames \\1/p' | paste -sd' '; "
                           "sox \"$1\" -n stats 2>&1 | sed -n 's/^RMS lev dB *//p' | tr -s ' ' | sed 's/^/rms /'",
                           "capture", folder + "/" + play.second};
      request.output = summary;
      request.append = true;
      Run(request);
    }
    std::string actual;
    ReadFile(summary, actual);
    if (actual == expected) return true;
    printf("captured sound differs for %s:\n", script_.c_str());
    ShowDifference(expectedFile("capture"), summary, 40);
    return false;
  }

  bool compareStatus(int status) {
    std::string wanted = "0";
    std::string text;
    if (ReadFile(expectedFile("status"), text)) {
      text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return isspace(c); }), text.end());
      wanted = text;
    }
    if (std::to_string(status) == wanted) return true;
    printf("exit status %d, expected %s, for %s\n", status, wanted.c_str(), script_.c_str());
    return false;
  }

  // The Windows file of that kind where halvex-win has one.
  std::string expectedFile(const std::string &kind) const {
    std::string windows = base_ + ".win." + kind;
    return windows_ && Exists(windows) ? windows : base_ + "." + kind;
  }

  // halvex-win names its own path on drive C:.
  std::string playerAsEngineSees() const { return windows_ ? "C:" + player_ : player_; }

  static void appendTo(const std::string &path, const std::string &text) {
    FILE *file = fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }

  std::string player_;
  std::string script_;
  int limit_;
  std::string base_;
  std::string work_;
  std::string run_;
  bool windows_;
};

}  // namespace

int main(int argc, char **argv) {
  bool windows = argc > 1 && strcmp(argv[1], "--windows") == 0;
  if (windows) {
    argv++;
    argc--;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: %s [--windows] PLAYER SCRIPT.kv [LIMIT] [BASE]\n", argv[0]);
    return 2;
  }
  // Windows stay offscreen whatever X display the shell has.
  unsetenv("DISPLAY");
  std::string script = Absolute(argv[2]);
  int limit = argc > 3 ? atoi(argv[3]) : 60;
  std::string base = argc > 4 ? std::string(argv[4]) : script.substr(0, script.size() - (script.size() >= 3 && script.compare(script.size() - 3, 3, ".kv") == 0 ? 3 : 0));
  ScriptTest test(Absolute(argv[1]), script, limit > 0 ? limit : 60, base, windows);
  return test.run();
}
