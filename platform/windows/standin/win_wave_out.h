// The waveOut part of the multimedia API: one output device with one volume
// word (left channel in the low word), playing 8-bit unsigned or 16-bit
// little-endian PCM headers. A header written to a handle sounds for its
// samples' time on the media clock (dwLoops times with WHDR_BEGINLOOP); its
// playing thread then sets WHDR_DONE, which readers load atomically. Each
// play is captured as the shared media stand-in captures (16-bit, volume
// applied). HALVEX_STANDIN_WAVE_OUT set to "none" removes the device.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_types.h"

typedef unsigned int UINT;
typedef UINT MMRESULT;
typedef uintptr_t DWORD_PTR;
typedef struct KvStandinWaveOut *HWAVEOUT;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR *lpNext;
    DWORD_PTR reserved;
};

inline constexpr UINT WAVE_MAPPER = UINT(-1);

enum : DWORD {
    WAVE_FORMAT_PCM = 1,
    CALLBACK_NULL = 0,
    WAVE_ALLOWSYNC = 0x0002,
    WHDR_DONE = 0x01,
    WHDR_PREPARED = 0x02,
    WHDR_BEGINLOOP = 0x04,
    WHDR_ENDLOOP = 0x08,
    WHDR_INQUEUE = 0x10,
};

enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    MMSYSERR_NOTSUPPORTED = 8,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    WAVERR_BADFORMAT = 32,
    WAVERR_STILLPLAYING = 33,
    WAVERR_UNPREPARED = 34,
};

// Only WAVE_MAPPER or device 0, no callback, PCM of 8 or 16 bits per sample
// with the block align and byte rate they imply.
MMRESULT waveOutOpen(HWAVEOUT *phwo, UINT uDeviceID, const WAVEFORMATEX *pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
// Fails with WAVERR_STILLPLAYING while a header is queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR *pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR *pwh, UINT cbwh);
// One header at a time; WAVERR_STILLPLAYING while one is queued.
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR *pwh, UINT cbwh);
// Stops the play; the queued header is marked done.
MMRESULT waveOutReset(HWAVEOUT hwo);
// The device's one volume word, whichever handle sets it.
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD *pdwVolume);

// Test control: the device's volume word back to full.
void KvStandinWaveOutResetDevice(void);
