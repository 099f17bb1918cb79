// The engine's list of started child processes, in the order they were
// started. The system interface appends and reaps entries; the process
// commands use their handles. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvIoHandle;

struct KvProcessEntry {
    KvNameRef name;       // owned
    int32_t mode;         // kKvProcessMode...
    int32_t encoding;
    KvIoHandle *input;    // the child's output, read by the engine
    KvIoHandle *output;   // the child's input, written by the engine
    int32_t processId;    // 0: ended or never started; -1: fork failed
    uint32_t serialNumber[2];
    int32_t exitCode;
};

uint32_t KvProcessListCount(void);
KvProcessEntry &KvProcessListAt(uint32_t index);
// Takes over the entry's name; false when the list cannot grow.
bool KvProcessListAppend(const KvProcessEntry &entry);
// Drops the entry (its handles are the caller's); later entries move down.
void KvProcessListRemove(uint32_t index);
// Releases every name; handles are left alone.
void KvProcessListClear(void);

// Unlists a process that did not end when told to: its handles are closed
// and its id joins the abandoned ones, which the system interface still
// reaps (so it never stays a zombie).
void KvProcessListAbandon(uint32_t index);
uint32_t KvProcessListAbandonedCount(void);
int32_t KvProcessListAbandonedAt(uint32_t index);
void KvProcessListDropAbandoned(uint32_t index);

// Reaps ended processes and removes those whose output was read to the end;
// returns the number of entries left.
uint32_t KvOpenProcessesCheck(void);
