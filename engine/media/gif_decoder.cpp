// The GIF loader over giflib: frames composed on one canvas of the logical
// screen with the disposal methods of the graphic control blocks.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/io_handle.h"
#include "engine/media/image_import.h"
#include "engine/media/image_loaders_internal.h"

namespace {

// Held in 64 bits so that left + width and row offsets do not overflow.
struct Area {
    int64_t left, top, width, height;
    bool operator!=(const Area &other) const {
        return left != other.left || top != other.top || width != other.width || height != other.height;
    }
};

// position never passes length, which keeps the subtraction in ReadFromMemory from wrapping.
struct MemorySource {
    const uint8_t *bytes;
    size_t length, position;
};

// All or nothing: a request for more than is left returns 0 and moves nothing, which giflib takes
// as a failed read.
int ReadFromMemory(GifFileType *gif, GifByteType *buffer, int count) {
    MemorySource *source = static_cast<MemorySource *>(gif->UserData);
    if (count < 0 || size_t(count) > source->length - source->position)
        return 0;
    std::memcpy(buffer, source->bytes + source->position, size_t(count));
    source->position += size_t(count);
    return count;
}

uint32_t Le16(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Walks the blocks so that no descriptor asks giflib for more than the pixel
// cap allows, counting the canvas copies of all frames together.
bool WithinCap(const uint8_t *bytes, size_t length) {
    if (length < 13)
        return true; // giflib reports the short file
    uint64_t screen = uint64_t(Le16(bytes + 6)) * Le16(bytes + 8);
    // The 6-byte signature and the 7-byte screen descriptor come first.
    size_t p = 13;
    // The low three bits give the table size: 0 means 2 colours, or 6 bytes, and 7 means 256
    // colours, or 768 bytes.
    if (bytes[10] & 0x80)
        p += 3u << ((bytes[10] & 7) + 1);
    uint64_t frames = 0, rasters = 0;
    while (p < length) {
        uint8_t kind = bytes[p++];
        // 0x3B is the trailer, 0x21 starts an extension and 0x2C an image. At an unknown byte the
        // walk stops and leaves the judgement to giflib.
        if (kind == 0x3B)
            break;
        if (kind == 0x21) {
            p++; // label
        } else if (kind == 0x2C) {
            if (length - p < 9)
                break;
            // Image sizes are summed apart from the screen, because giflib allocates a raster for
            // each descriptor even when the image is larger than the screen.
            rasters += uint64_t(Le16(bytes + p + 4)) * Le16(bytes + p + 6);
            uint8_t packed = bytes[p + 8];
            p += 9;
            if (packed & 0x80)
                p += 3u << ((packed & 7) + 1);
            p++; // code size
            frames++;
            // The extra one is the working canvas that loadFrames holds beside the frame copies.
            if (rasters > kKvImageMaxPixels || !KvImageSizeIsWithinCap(screen, 1, frames + 1))
                return false;
        } else {
            break;
        }
        // Extensions and image data both end in a chain of length-prefixed sub-blocks closed by a
        // zero length. A chain that is cut short moves p past the end, which stops both loops.
        while (p < length) {
            uint8_t size = bytes[p++];
            if (size == 0)
                break;
            p += size;
        }
    }
    return true;
}

class GifLoader : public KvImageLoader {
public:
    explicit GifLoader(KvIoHandle *stream) : KvImageLoader(stream) {}
    // m_bytes backs the reads made through m_gif, so it is freed after the file is closed.
    ~GifLoader() override {
        if (m_gif != nullptr) {
            int error = 0;
            DGifCloseFile(m_gif, &error);
        }
        free(m_bytes);
    }
    KvImageFormat getFormat() const override { return kKvImageFormatSniffGif; }
    // Reading the records is enough to count frames; composing them on a
    // large screen is not needed for the count.
    uint32_t getFrameCount() override {
        if (!ensureHeader() || !slurp())
            return 0;
        return uint32_t(m_gif->ImageCount);
    }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                    uint32_t &r_frame_count, KvImageMetadata &) override {
        uint32_t length = 0;
        if (!KvImageStreamReadRest(m_stream, m_bytes, length))
            return false;
        // giflib keeps the address of m_source and reads through it again in slurp, so it has to
        // be a member and not a local.
        m_source = {static_cast<const uint8_t *>(m_bytes), length, 0};
        if (!WithinCap(m_source.bytes, length))
            return false;
        int error = 0;
        m_gif = DGifOpen(&m_source, ReadFromMemory, &error);
        if (m_gif == nullptr)
            return false;
        // An empty screen has no picture to compose.
        if (m_gif->SWidth <= 0 || m_gif->SHeight <= 0)
            return false;
        r_width = uint32_t(m_gif->SWidth);
        r_height = uint32_t(m_gif->SHeight);
        r_hot_x = r_hot_y = 0;
        // Only the screen descriptor has been read by now, so this is not yet the number of
        // images; getFrameCount and loadFrames take it after slurp.
        r_frame_count = uint32_t(std::max(m_gif->ImageCount, 0));
        return true;
    }

    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    // Reads every record once; a file without images has no picture.
    bool slurp() {
        if (!m_slurped) {
            // Set before reading, so a failed read is remembered and not tried again on a source
            // already partly consumed.
            m_slurped = true;
            m_slurp_ok = DGifSlurp(m_gif) == GIF_OK;
            // A read that fails after an extension leaves its blocks with the
            // file, where closing does not free them; freeing clears the pointer.
            if (!m_slurp_ok)
                GifFreeExtensions(&m_gif->ExtensionBlockCount, &m_gif->ExtensionBlocks);
        }
        return m_slurp_ok && m_gif->ImageCount > 0;
    }

    GifFileType *m_gif = nullptr;
    bool m_slurped = false, m_slurp_ok = false;
    void *m_bytes = nullptr;
    MemorySource m_source{nullptr, 0, 0};
};

// The stride is in bytes, the canvas in 4-byte pixels.
uint32_t *CanvasRow(KvImageBitmap *canvas, int64_t y) {
    return canvas->data + size_t(y) * (canvas->stride / 4);
}

// An area is used whole or not at all. A frame that sticks out of the canvas is neither drawn,
// saved nor disposed of, but it still yields a copy of the canvas as it stands.
bool Inside(const Area &area, const KvImageBitmap *canvas) {
    return area.left >= 0 && area.top >= 0 && area.left + area.width <= int64_t(canvas->width) &&
           area.top + area.height <= int64_t(canvas->height);
}

// For each image the order is fixed: dispose of the previous frame, save the area if this frame
// asks to be undone, draw, then copy the canvas out. Saving any later would keep the frame's own
// pixels.
bool GifLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    if (!slurp())
        return false;
    uint32_t count = uint32_t(m_gif->ImageCount);
    KvImageBitmap *canvas = nullptr;
    if (!KvImageBitmapCreate(m_width, m_height, canvas))
        return false;
    KvImageBitmapClear(canvas);
    KvImageFrame *frames = nullptr;
    if (!KvImageFramesCreate(count, frames)) {
        KvImageBitmapFree(canvas);
        return false;
    }
    std::vector<uint32_t> saved;
    bool have_saved = false;
    Area previous{0, 0, 0, 0};
    int previous_disposal = 0;
    // Tells whether transparent pixels let the canvas show through or clear it. A previous frame
    // left in place turns it on, the background and previous disposals leave it as it was, and
    // other modes turn it off.
    bool compose = false;
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; i++) {
        switch (previous_disposal) {
        case DISPOSE_DO_NOT:
            compose = true;
            break;
        // The area is cleared to transparent; the file's background colour is not used.
        case DISPOSE_BACKGROUND:
            if (Inside(previous, canvas))
                for (int64_t y = 0; y < previous.height; y++)
                    std::fill_n(CanvasRow(canvas, previous.top + y) + previous.left, size_t(previous.width), 0u);
            break;
        case DISPOSE_PREVIOUS:
            if (have_saved && Inside(previous, canvas))
                for (int64_t y = 0; y < previous.height; y++)
                    std::memcpy(CanvasRow(canvas, previous.top + y) + previous.left,
                                saved.data() + size_t(y * previous.width), size_t(previous.width) * 4);
            break;
        default:
            compose = false;
            break;
        }
        const SavedImage &image = m_gif->SavedImages[i];
        Area area{image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width, image.ImageDesc.Height};
        // An image's own table wins over the global one. With neither, the colour count below is 0
        // and the pixels come out transparent.
        const ColorMapObject *map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : m_gif->SColorMap;
        GraphicsControlBlock gcb{0, false, 0, NO_TRANSPARENT_COLOR};
        // An image without a control block gets no disposal, no delay and a transparent index of
        // -1, which no pixel index equals.
        if (DGifSavedExtensionToGCB(m_gif, int(i), &gcb) != GIF_OK)
            gcb = {0, false, 0, NO_TRANSPARENT_COLOR};
        int transparent = gcb.TransparentColor;
        // When consecutive frames restore the same area, the canvas has just been put back to the
        // saved pixels, so the existing copy is kept. A new area, or another disposal before this
        // one, needs a fresh copy.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS &&
            (!have_saved || previous_disposal != DISPOSE_PREVIOUS || area != previous)) {
            have_saved = false;
            if (Inside(area, canvas)) {
                saved.resize(size_t(area.width * area.height));
                for (int64_t y = 0; y < area.height; y++)
                    std::memcpy(saved.data() + size_t(y * area.width), CanvasRow(canvas, area.top + y) + area.left,
                                size_t(area.width) * 4);
                have_saved = true;
            }
        }
        if (Inside(area, canvas) && image.RasterBits != nullptr) {
            int colours = map != nullptr ? map->ColorCount : 0;
            for (int64_t y = 0; y < area.height; y++) {
                uint32_t *row = CanvasRow(canvas, area.top + y) + area.left;
                const GifByteType *indices = image.RasterBits + size_t(y * area.width);
                for (int64_t x = 0; x < area.width; x++) {
                    int c = indices[x];
                    if (compose && c == transparent)
                        continue;
                    // An index beyond the colour table is drawn as transparent, which also keeps
                    // the lookup within the table.
                    if (c == transparent || c >= colours) {
                        row[x] = 0;
                    } else {
                        const GifColorType &colour = map->Colors[c];
                        row[x] = 0xFF000000u | uint32_t(colour.Red) << 16 | uint32_t(colour.Green) << 8 |
                                 colour.Blue;
                    }
                }
            }
        }
        if (!KvImageBitmapCopy(canvas, frames[i].image)) {
            failed = true;
            break;
        }
        KvImageBitmapCheckTransparency(frames[i].image);
        // GIF delays are in hundredths of a second, so a delay of 7 becomes 70 milliseconds.
        frames[i].duration = uint32_t(std::max(gcb.DelayTime, 0)) * 10;
        frames[i].x_scale = frames[i].y_scale = 1.0f;
        previous = area;
        previous_disposal = gcb.DisposalMode;
    }
    // The frames hold their own copies, so the canvas goes on success and failure alike. On
    // failure the whole frame array is freed, including entries not yet filled.
    KvImageBitmapFree(canvas);
    if (failed) {
        KvImageFramesFree(frames, count);
        return false;
    }
    r_frames = frames;
    r_count = count;
    return true;
}

} // namespace

KvImageLoader *KvImageGifLoaderNew(KvIoHandle *stream) {
    return new GifLoader(stream);
}
