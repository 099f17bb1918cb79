// What a fill pattern needs of an image's representation: its size, its
// frames at the density that suits a scale, and rendering a frame through a
// transform. The image code's representations implement it.
#pragma once

#include <cstdint>

#include "graphics/kv_g_context.h"

class KvImageRep {
public:
    KvImageRep *retain() {
        m_references++;
        return this;
    }
    void release() {
        if (--m_references == 0)
            delete this;
    }

    // The size in pixels of the representation's frames; false when it
    // cannot tell.
    virtual bool getSize(uint32_t &r_width, uint32_t &r_height) = 0;
    // The frame's image (retained for the caller) made for the density
    // nearest above the scale, with its image pixels per unit.
    virtual bool lockFrame(uint32_t index, float scale, KvGImageRef &r_image, float &r_xScale,
                           float &r_yScale) = 0;
    virtual void unlockFrame(uint32_t index, KvGImageRef image) = 0;
    // A new image of the frame drawn through the transform with the filter.
    virtual bool renderTransformed(KvGImageRef image, const KvGAffineTransform &transform, int32_t filter,
                                   KvGImageRef &r_image) = 0;

protected:
    virtual ~KvImageRep() = default;

private:
    int32_t m_references = 1;
};
