// The C string tokenizer lives in the engine, not beside the other C strings
// in the foundation: it reports through the system interface.
#pragma once

// A tokenizer with one engine-wide saved position: a string starts a new scan
// (and is written to: each separator found becomes a NUL), none continues the
// last. Tokens are not preceded by skipped separators, so one can be empty.
// Gives none at the end, and none with the system error number 22 when there
// is no scan to continue.
char *KvCStringTokenize(char *string, const char *separators);
