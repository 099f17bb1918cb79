// Where the stand-in media layer writes what it would play: when
// HALVEX_MEDIA_CAPTURE names a folder, 16-bit WAV files numbered in the
// order of the plays and capture.log, a line per event with the media
// clock's time. Without it nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool KvStandinCaptureEnabled(void);
// Writes one play's samples (channels interleaved); the file's name, empty
// when nothing was written.
std::string KvStandinCaptureWriteWav(const int16_t *samples, size_t count, uint32_t rate, uint16_t channels);
// Appends "<time> <event>" to capture.log.
void KvStandinCaptureLog(const std::string &event);
