/*
 * Writes played sound and an event log into the folder named by the environment, which is looked
 * up anew on each call. WAV files are built whole in memory, then written in one go.
 */
#include "platform/shared/media/media_capture.h"

#include <cstdio>
#include <cstdlib>

#include "platform/shared/media/media_clock.h"

namespace {

uint32_t s_plays = 0;

const char *Folder(void) {
    const char *folder = std::getenv("HALVEX_MEDIA_CAPTURE");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// Lowest byte first, as WAV wants: 0x1234 in 2 bytes becomes 34 12.
void Little(std::string &x_out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        x_out.push_back(char(value >> (8 * i)));
}

} // namespace

bool KvStandinCaptureEnabled(void) { return Folder() != nullptr; }

std::string KvStandinCaptureWriteWav(const int16_t *samples, size_t count, uint32_t rate, uint16_t channels) {
    const char *folder = Folder();
    // The count covers the samples of all channels; the limit keeps the 44-byte header plus two
    // bytes per sample within 32 bits.
    if (folder == nullptr || channels == 0 || count > (UINT32_MAX - 44) / 2)
        return std::string();
    // The number is used up even if the file cannot be written.
    std::string name = "play-" + std::to_string(++s_plays) + ".wav";
    uint32_t bytes = uint32_t(count * 2);
    std::string out = "RIFF";
    // The file size without its first 8 bytes: 44 + bytes - 8.
    Little(out, 36 + bytes, 4);
    out += "WAVEfmt ";
    Little(out, 16, 4);
    Little(out, 1, 2);
    Little(out, channels, 2);
    Little(out, rate, 4);
    Little(out, rate * channels * 2u, 4);
    Little(out, channels * 2u, 2);
    Little(out, 16, 2);
    out += "data";
    Little(out, bytes, 4);
    for (size_t i = 0; i < count; i++)
        Little(out, uint16_t(samples[i]), 2);
    std::string path = std::string(folder) + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return std::string();
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Closing flushes buffered data, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written)
        return std::string();
    return name;
}

void KvStandinCaptureLog(const std::string &event) {
    const char *folder = Folder();
    if (folder == nullptr)
        return;
    FILE *file = std::fopen((std::string(folder) + "/capture.log").c_str(), "ab");
    if (file == nullptr)
        return;
    std::fprintf(file, "%.3f %s\n", KvStandinMediaClockNow(), event.c_str());
    std::fclose(file);
}
