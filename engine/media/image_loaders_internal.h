// The constructors of each format's loader, for the loader factory.
#pragma once

#include "engine/media/image_loader.h"

KvImageLoader *KvImageGifLoaderNew(KvIoHandle *stream);
KvImageLoader *KvImagePngLoaderNew(KvIoHandle *stream);
KvImageLoader *KvImageJpegLoaderNew(KvIoHandle *stream);
KvImageLoader *KvImageBmpLoaderNew(KvIoHandle *stream, bool file_header);
KvImageLoader *KvImageNetpbmLoaderNew(KvIoHandle *stream);
KvImageLoader *KvImageXbmLoaderNew(KvIoHandle *stream);
KvImageLoader *KvImageXpmLoaderNew(KvIoHandle *stream);
KvImageLoader *KvImageXwdLoaderNew(KvIoHandle *stream);

// One frame holding the bitmap (taken over); false frees the bitmap.
bool KvImageSingleFrame(KvImageBitmap *bitmap, KvImageFrame *&r_frames, uint32_t &r_count);
// The display's colour transform of a request applied to the bitmap; false
// when there was none or it failed.
struct KvColorSpaceInfo;
bool KvImageApplyColorSpace(const KvColorSpaceInfo &info, KvImageBitmap *bitmap);
