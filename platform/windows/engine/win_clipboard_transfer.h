// The forms Windows programs exchange on the clipboard, as bytes: file
// lists (DROPFILES), "HTML Format" and device-independent bitmaps. The
// decoders read another program's data: every count is bounded by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A DROPFILES block of wide names: each line of the text a name.
std::vector<uint8_t> KvWinEncodeFileList(const std::u16string &lines);

// The names of a DROPFILES block; none for data under 20 bytes or names
// starting past its end. Narrow names hold one byte of the native code page
// a unit.
struct KvWinTransferredFileList {
    bool wide = false;
    std::vector<std::u16string> names;
};
KvWinTransferredFileList KvWinDecodeFileList(const uint8_t *bytes, size_t length);

// An "HTML Format" block around a UTF-8 fragment, and the whole document
// out of one (header excluded); empty when StartHTML or EndHTML is missing.
std::vector<uint8_t> KvWinEncodeHtmlFragment(const uint8_t *fragment, size_t length);
std::vector<uint8_t> KvWinDecodeHtml(const uint8_t *bytes, size_t length);

// A BMP file without its 14-byte file header (a packed DIB); empty for 14
// bytes or fewer.
std::vector<uint8_t> KvWinEncodeBmp(const uint8_t *bytes, size_t length);
// A BMP file of a packed DIB, its pixel offset from the header's size, masks
// and colour table; false when the header or the colours run past the data.
bool KvWinDecodeBmp(const uint8_t *bytes, size_t length, std::vector<uint8_t> &r_file);

// A version-5 packed DIB (bottom-up rows, 32 bits, alpha) of 32-bit pixels.
std::vector<uint8_t> KvWinDibV5FromPixels(uint32_t width, uint32_t height, uint32_t stride, const uint32_t *pixels);
