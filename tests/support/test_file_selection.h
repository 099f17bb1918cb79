// Running one source file's suites out of a test program that links the
// suites of a whole folder: "--source=<stem>" keeps the tests defined in
// <stem>.cpp, so each file runs in a process of its own as if it were a
// program of its own. Work a file does once per process (environment
// settings, global test environments) registers here and runs only in the
// processes that run that file's tests.
#pragma once

// Runs start() before the tests when a test of `file` is among those chosen.
// `file` is the test file's __FILE__ (from a header it includes,
// __BASE_FILE__). True, so a namespace-scope constant can hold the result.
bool TestAtFileStart(const char *file, void (*start)(void));

// Chooses the tests, after InitGoogleTest has taken its own flags: reads
// "--source=<stem>" from the arguments left, narrows the filter to that
// file's tests (within any filter given) and runs the start work of the
// files whose tests are chosen. False, with the reason on standard error,
// for an unknown argument, a file with no tests, or a suite whose tests are
// spread over two files.
bool TestSelectSourceFile(int argc, char **argv);
