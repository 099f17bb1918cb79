// The image control's life cycle: construction and copies, the picture and
// its content flags, users, image opens, frames and their animation.
#include "engine/media/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/core/url_path.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_export.h"
#include "engine/media/image_rep.h"
#include "engine/media/image_rle.h"
#include "engine/media/image_sources.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Keeps an image control's picture, its open count, its animation and the list of objects that
// show it in step. New content from a file name, bytes, a record or a bitmap ends in setRep, which
// swaps the counted representation, re-clamps the frame and tells the users. Animation runs on a
// timer: scheduleFrame arms it, deliverTimerMessage advances a frame and arms it again until
// m_loopsLeft reaches 0. Closing commits painting and cancels the timers before the base class
// closes. Each User is a list node that owns one object handle.
struct KvImage::User {
    User *next;
    KvObjectHandle *handle;
};

namespace {

constexpr uint32_t kStackStateReopening = 0x20000000;

// "paintcompression" codes.
constexpr uint32_t kPaintGif = 4;
constexpr uint32_t kPaintJpeg = 5;
constexpr uint32_t kPaintRle = 6;

// Null when the object has no stack or getStack answers with something of another type, so callers
// have to test it.
KvStack *StackOf(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

} // namespace

KvImage *KvImageCast(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeImage ? static_cast<KvImage *>(object) : nullptr;
}

KvImage *KvImageFindById(KvObject *near, uint32_t id) {
    KvObject *found = near != nullptr ? near->resolveImage(id) : nullptr;
    return KvImageCast(found);
}

int32_t KvImageFilterForQuality(uint32_t quality) {
    switch (quality) {
    case 1: return 2;
    case 2: return 3;
    default: return 0;
    }
}

// On success the caller owns r_record and frees it with KvImageCompressedFree; on failure r_record
// is not set by this path.
bool KvImageCompressBitmap(const KvImageBitmap *bitmap, bool dither, KvImageCompressed *&r_record) {
    if (bitmap == nullptr)
        return false;
    bool partial = false;
    KvImageBitmapGetFlags(bitmap, partial);
    // RLE is taken only for a bitmap without partial transparency. With partial transparency the
    // same setting falls through to PNG, the default format below.
    if (g_paintCompression == kPaintRle && !partial)
        return KvImageBitmapCompressRLE(bitmap, r_record);
    uint32_t format = kKvImageFormatPng, compression = kKvImageCompressionPng;
    if (g_paintCompression == kPaintGif) {
        format = kKvImageFormatGif;
        compression = kKvImageCompressionGif;
    } else if (g_paintCompression == kPaintJpeg) {
        format = kKvImageFormatJpeg;
        compression = kKvImageCompressionJpeg;
    }
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    if (stream == nullptr)
        return false;
    uint64_t written = 0;
    if (!KvImageExport(bitmap, format, dither, nullptr, stream, written)) {
        KvIoHandleClose(stream);
        return false;
    }
    void *bytes = nullptr;
    uint32_t length = 0;
    if (KvIoHandleTakeBuffer(stream, bytes, length) != kKvIoStatusNormal)
        return false;
    KvImageCompressed *record = nullptr;
    if (!KvImageCompressedCreate(compression, record)) {
        std::free(bytes);
        return false;
    }
    // The record takes over the buffer here, so there is no free after this point; the failure
    // path above has to free it itself.
    record->data = static_cast<uint8_t *>(bytes);
    record->data_size = length;
    record->width = bitmap->width;
    record->height = bitmap->height;
    r_record = record;
    return true;
}

// --- construction -------------------------------------------------------------

KvImage::KvImage() {
    m_flags &= ~uint32_t(kKvObjectFlagShowBorder | 0x2000);
    // The file name holds a counted empty string instead of null, so later code can release and
    // replace it without a special case.
    m_fileName = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Frame, loops left, users, open counts and timer state are not copied; they start from the member
// defaults, so the copy begins closed and on frame 0.
KvImage::KvImage(const KvImage &source)
    : KvControl(source), m_centerRect(source.m_centerRect), m_flips(source.m_flips), m_hotX(source.m_hotX),
      m_hotY(source.m_hotY), m_angle(source.m_angle), m_repeatCount(source.m_repeatCount),
      m_resizeQuality(source.m_resizeQuality),
      m_fileName(static_cast<KvStringRef>(KvValueRetain(source.m_fileName))) {
    m_state &= ~uint32_t(kKvImageStateBackwards | kKvImageStateStartAnimation);
    // A picture being painted belongs to its image: the copy takes the
    // painted pixels as a stored picture of its own.
    KvImageBitmap *painted = nullptr;
    // The copied pixels go through setBitmap, which compresses them and also resets the angle
    // copied above. The size is not adopted, so the copy keeps the source's rectangle.
    if (KvEditableImageRepCopyPicture(source.m_rep, painted)) {
        setBitmap(painted, false);
        KvImageBitmapFree(painted);
    } else if (KvImageEditableRep(const_cast<KvImage *>(&source)) == nullptr) {
        // Stored pictures are shared: both images hold a reference to the same representation.
        m_rep = source.m_rep;
        KvImageRepRetain(m_rep);
    }
}

// The order matters: closing first commits painting and cancels timers while the object is still
// whole, then the users are told, and the picture goes after the locked bitmap taken from it has
// been given back.
KvImage::~KvImage() {
    while (m_openCount > 0)
        close();
    KvEditableImageRepDetach(m_rep);
    notifyUsers(true);
    while (m_users != nullptr) {
        User *user = m_users;
        m_users = user->next;
        user->handle->release();
        delete user;
    }
    if (m_lockedBitmap != nullptr)
        unlockBitmap(m_lockedBitmap);
    KvImageRepRelease(m_rep);
    KvImageRepRelease(m_resampledRep);
    KvValueRelease(m_fileName);
    KvImageHeldColoursFree(m_heldColours);
}

bool KvImage::visitSelf(KvObjectVisitor *visitor) { return visitor->onImage(this); }

void KvImage::removeReferences() {
    notifyUsers(true);
    KvControl::removeReferences();
}

KvControl *KvImage::clone(bool place, uint32_t placement, bool invisible) {
    // After the commit the source normally has a stored picture again, which the copy constructor
    // can share instead of compressing the pixels a second time.
    commitEditing();
    KvImage *copy = new (std::nothrow) KvImage(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

// --- content ------------------------------------------------------------------

void KvImage::replaceContentFlags(uint32_t flags) {
    m_flags = (m_flags & ~uint32_t(kKvImageFlagContentMask)) | flags;
}

// Takes its own reference, so a caller that created rep still releases its own. Setting the same
// representation again does nothing, not even a notification.
void KvImage::setRep(KvCachedImageRep *rep) {
    if (rep == m_rep)
        return;
    KvImageRepRetain(rep);
    KvEditableImageRepDetach(m_rep);
    KvImageRepRelease(m_rep);
    m_rep = rep;
    // The resampled copy and the transform were made for the old picture. Callers run
    // updateTransform afterwards, as contentChanged does.
    KvImageRepRelease(m_resampledRep);
    m_resampledRep = nullptr;
    m_hasTransform = false;
    // Brings the frame into the new picture's range: frame 7 becomes 2 in a picture of 3 frames,
    // and 0 in a still one.
    if (m_currentFrame != 0)
        setCurrentFrame(m_currentFrame);
    notifyUsers(false);
}

// The record stays with the caller. An unknown compression or a failed creation returns before
// setRep, leaving picture, flags and file name as they were.
bool KvImage::setCompressed(const KvImageCompressed *record) {
    KvCachedImageRep *rep = nullptr;
    bool made = false;
    switch (record->compression) {
    case kKvImageCompressionRle: made = KvImageRepCreateWithCompressed(record, rep); break;
    case kKvImageCompressionGif:
    case kKvImageCompressionJpeg:
    case kKvImageCompressionPng: made = KvImageRepCreateWithEncodedBytes(record->data, record->data_size, rep); break;
    case kKvImageCompressionDrawing: made = KvImageRepCreateWithDrawing(record->data, record->data_size, rep); break;
    default: return false;
    }
    if (!made)
        return false;
    setRep(rep);
    KvImageRepRelease(rep);
    // The compression code doubles as the content flag bits. An RLE record without a colour table
    // also gets the true colour flag.
    uint32_t flags = record->compression;
    if (record->compression == kKvImageCompressionRle && record->colour_count == 0)
        flags |= kKvImageFlagTrueColour;
    replaceContentFlags(flags);
    // Stored content replaces a referenced file, so the name is emptied along with the file name
    // flag.
    KvValueRelease(m_fileName);
    m_fileName = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return true;
}

bool KvImage::setBitmap(const KvImageBitmap *bitmap, bool adoptSize) {
    KvImageCompressed *record = nullptr;
    if (!KvImageCompressBitmap(bitmap, !getFlag(kKvImageFlagDontDither), record))
        return false;
    bool done = setCompressed(record);
    KvImageCompressedFree(record);
    if (!done)
        return false;
    // The angle and its flag are cleared together, so the new pixels are shown unturned.
    m_angle = 0;
    m_flags &= ~uint32_t(kKvImageFlagAngle);
    if (adoptSize && !getFlag(kKvObjectFlagLockLocation)) {
        KvRectangle rect = m_rect;
        // Sizes are capped at 32767 so that they still fit signed 16-bit arithmetic, as in
        // setAngle.
        rect.width = uint16_t(std::min<uint32_t>(bitmap->width, 32767));
        rect.height = uint16_t(std::min<uint32_t>(bitmap->height, 32767));
        setRectAndRedraw(rect, true);
    }
    return true;
}

// Unlike setCompressed this leaves the content flags alone; a caller that needs them to match sets
// them afterwards, as setBuiltInData does.
bool KvImage::setEncodedBytes(const void *bytes, uint32_t length) {
    KvCachedImageRep *rep = nullptr;
    if (!KvImageRepCreateWithEncodedBytes(bytes, length, rep))
        return false;
    setRep(rep);
    KvImageRepRelease(rep);
    KvValueRelease(m_fileName);
    m_fileName = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return true;
}

bool KvImage::setFileName(KvStringRef name) {
    if (name == nullptr || KvStringIsEmpty(name)) {
        setRep(nullptr);
        replaceContentFlags(0);
        KvValueRelease(m_fileName);
        m_fileName = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return true;
    }
    KvCachedImageRep *rep = nullptr;
    KvImageRepCreateWithName(name, StackOf(this), rep);
    // rep is null when the name gave no picture. The old picture is still dropped, and the flag
    // and the name are kept, so the image goes on referring to the file.
    setRep(rep);
    KvImageRepRelease(rep);
    replaceContentFlags(kKvImageFlagFileName);
    // The new name is retained before the old one is released, because the caller may pass
    // m_fileName itself.
    KvStringRef kept = static_cast<KvStringRef>(KvValueRetain(name));
    KvValueRelease(m_fileName);
    m_fileName = kept;
    return rep != nullptr;
}

bool KvImage::getPictureGeometry(uint32_t &r_width, uint32_t &r_height) {
    return m_rep != nullptr && m_rep->getGeometry(r_width, r_height);
}

// Falls back to the control's rectangle when there is no picture or its size can't be read.
void KvImage::getEffectiveSize(uint32_t &r_width, uint32_t &r_height) {
    if (getPictureGeometry(r_width, r_height))
        return;
    r_width = m_rect.width;
    r_height = m_rect.height;
}

float KvImage::getDensity() {
    KvStack *stack = StackOf(this);
    float scale = stack != nullptr ? stack->getPixelScale() : 1.0f;
    // A zero or negative scale is replaced by 1, so the result is usable as a factor.
    return scale > 0 ? scale : 1.0f;
}

uint32_t KvImage::getFrameCount() { return m_rep != nullptr ? m_rep->getFrameCount() : 0; }

// Keeps the centre: the halves of the signed differences move the corner.
void KvImage::fitRectToPicture() {
    uint32_t w = 0, h = 0;
    if (m_rep == nullptr || !m_rep->getGeometry(w, h) || getFlag(kKvObjectFlagLockLocation))
        return;
    w = std::min<uint32_t>(w, 32767);
    h = std::min<uint32_t>(h, 32767);
    if (w == m_rect.width && h == m_rect.height)
        return;
    KvRectangle rect = m_rect;
    // The shift rounds down: going from 100 to 61 wide moves the left edge right by 19, going from
    // 61 to 100 moves it left by 20.
    rect.x = int16_t(rect.x + ((int32_t(m_rect.width) - int32_t(w)) >> 1));
    rect.y = int16_t(rect.y + ((int32_t(m_rect.height) - int32_t(h)) >> 1));
    rect.width = uint16_t(w);
    rect.height = uint16_t(h);
    setRectAndRedraw(rect, true);
}

void KvImage::contentChanged() {
    if (m_rep != nullptr) {
        fitRectToPicture();
        if (getFrameCount() > 1) {
            // Without an explicit repeat count the animation is endless: advanceFrame counts down
            // only positive values and stops only at 0, so -1 stays as it is.
            if (!getFlag(kKvImageFlagRepeatCount))
                m_repeatCount = -1;
            m_state |= kKvImageStateStartAnimation;
            m_loopsLeft = m_repeatCount;
        }
    }
    // Comes after the fit, since the transform has to match the final rectangle.
    updateTransform();
    redrawAll();
}

KvIoStatus KvImage::importFromStream(KvStringRef fileName, KvIoHandle *stream, KvIoHandle *maskStream) {
    KvPoint hot{1, 1};
    KvStringRef name = nullptr;
    KvImageCompressed *record = nullptr;
    KvImageBitmap *bitmap = nullptr;
    if (stream == nullptr || !KvImageImport(stream, maskStream, hot, name, record, bitmap))
        return kKvIoStatusError;
    // The import yields either a record, stored as it is, or a decoded bitmap, which is compressed
    // first. The bitmap's size is not adopted here because both cases are sized below.
    bool done = record != nullptr ? setCompressed(record) : setBitmap(bitmap, false);
    KvImageCompressedFree(record);
    KvImageBitmapFree(bitmap);
    uint32_t w = 0, h = 0;
    if (!done || !getPictureGeometry(w, h)) {
        KvValueRelease(name);
        return kKvIoStatusError;
    }
    m_hotX = hot.x;
    m_hotY = hot.y;
    if (!getFlag(kKvObjectFlagLockLocation)) {
        // Left and top stay put, unlike fitRectToPicture, which keeps the centre.
        KvRectangle rect = m_rect;
        rect.width = uint16_t(std::min<uint32_t>(w, 32767));
        rect.height = uint16_t(std::min<uint32_t>(h, 32767));
        setRectAndRedraw(rect, true);
    }
    if (getFrameCount() > 1) {
        if (!getFlag(kKvImageFlagRepeatCount))
            m_repeatCount = -1;
        m_state |= kKvImageStateStartAnimation;
        m_loopsLeft = m_repeatCount;
    }
    // An existing name is kept. Otherwise the name found in the picture comes before the last
    // component of the file name.
    if (m_name == nullptr || KvNameIsEmpty(m_name)) {
        if (name != nullptr && !KvStringIsEmpty(name)) {
            KvNameRef imported = nullptr;
            if (KvNameCreate(name, imported)) {
                setName(imported);
                // The local reference from KvNameCreate is given back once setName has been
                // called.
                KvValueRelease(imported);
            }
        } else if (fileName != nullptr && !KvStringIsEmpty(fileName)) {
            KvStringRef leaf = nullptr;
            KvNameRef leafName = nullptr;
            if (KvPathSplitPlain(fileName, nullptr, &leaf) && leaf != nullptr && KvNameCreate(leaf, leafName)) {
                setName(leafName);
                KvValueRelease(leafName);
            }
            KvValueRelease(leaf);
        }
    }
    KvValueRelease(name);
    updateTransform();
    redrawAll();
    return kKvIoStatusNormal;
}

void KvImage::setBuiltInData(const void *bytes, uint32_t length) {
    if (bytes != nullptr)
        setEncodedBytes(bytes, length);
    else
        setRep(nullptr);
    // Runs after the content was set, and marks the image as GIF even when null dropped the
    // picture.
    m_flags = (m_flags & ~uint32_t(kKvImageFlagContentMask)) | kKvImageFlagGif;
    m_id = 1;
}

// --- users --------------------------------------------------------------------

void KvImage::addUser(KvObject *object) {
    // The link points at the pointer to the current node, so the head and inner nodes are unlinked
    // in the same way.
    User **link = &m_users;
    User *found = nullptr;
    while (*link != nullptr) {
        User *user = *link;
        KvObject *held = user->handle->get();
        // One pass drops entries whose object is gone and takes out the object's own entry. That
        // entry is put back at the head below, which keeps the list free of duplicates and most
        // recent first.
        if (held == nullptr || held == object) {
            *link = user->next;
            if (held == nullptr) {
                user->handle->release();
                delete user;
            } else {
                found = user;
            }
            continue;
        }
        link = &user->next;
    }
    if (found == nullptr) {
        found = new (std::nothrow) User{nullptr, nullptr};
        if (found == nullptr)
            return;
        KvObjectHandleAssign(found->handle, object);
        // An entry without a handle must not enter the list, because the other loops call through
        // the handle unchecked.
        if (found->handle == nullptr) {
            delete found;
            return;
        }
    }
    found->next = m_users;
    m_users = found;
}

// Skips entries of vanished objects without removing them, so a non-empty list can still answer
// false.
bool KvImage::hasUsers() const {
    for (const User *user = m_users; user != nullptr; user = user->next)
        if (user->handle->get() != nullptr)
            return true;
    return false;
}

void KvImage::notifyUsers(bool deleting) {
    User **link = &m_users;
    while (*link != nullptr) {
        User *user = *link;
        KvObject *object = user->handle->get();
        // A user stays listed by answering true. A false answer, a vanished object or deletion
        // removes the entry; on deletion the object is still called first.
        if (object != nullptr && object->imageChanged(this, deleting) && !deleting) {
            link = &user->next;
            continue;
        }
        *link = user->next;
        user->handle->release();
        delete user;
    }
}

// --- opens --------------------------------------------------------------------

void KvImage::openImage() {
    uint32_t w = 0, h = 0;
    // The set-up runs for the first open only, and is skipped without a readable picture; the
    // count below goes up regardless, so closeImage must still balance it.
    if (m_imageOpenCount == 0 && getPictureGeometry(w, h)) {
        fitRectToPicture();
        updateTransform();
        if (getFlag(kKvImageFlagAlwaysBuffer) || g_bufferHiddenImages) {
            KvImageDrawableFrame frame{};
            if (m_rep->lockFrame(0, getDensity(), frame))
                m_rep->unlockFrame(0, frame);
        }
        if (getFrameCount() > 1) {
            // This only marks the animation to start and refills the loops; no timer is armed
            // here.
            m_state |= kKvImageStateStartAnimation;
            m_loopsLeft = m_repeatCount;
        }
    }
    m_imageOpenCount++;
}

void KvImage::closeImage() {
    // A surplus close is ignored, so the count can't go below 0.
    if (m_imageOpenCount == 0)
        return;
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, g_internalName, nullptr);
    m_frameTimerPending = false;
    m_imageOpenCount--;
}

uint32_t KvImage::open() {
    uint32_t count = KvControl::open();
    // Without buffering, opening the control does not open the image part.
    if (count == 1 && (g_bufferHiddenImages || getFlag(kKvImageFlagAlwaysBuffer)))
        openImage();
    return count;
}

uint32_t KvImage::close() {
    // On the last close this work comes before the base class call, while m_openCount is still 1.
    if (m_openCount == 1) {
        commitEditing();
        endMagnify(false);
        // Drops the remaining image opens, whoever made them.
        while (m_imageOpenCount > 0)
            closeImage();
        // Nothing runs on a closed image.
        if (g_screen != nullptr)
            g_screen->cancelMessage(this, g_internalName, nullptr);
        if (g_screen != nullptr)
            g_screen->cancelMessage(this, g_internal2Name, nullptr);
        m_frameTimerPending = false;
    }
    return KvControl::close();
}

void KvImage::setVisible(KvExecutionContext &context, uint32_t partId, bool visible) {
    // Compares visibility before and after the base call, so the timer restarts only on a real
    // change from hidden to shown.
    bool was = isVisible(true);
    KvControl::setVisible(context, partId, visible);
    bool now = isVisible(true);
    // A hidden image gives up one image open and its frame timer, unless buffering keeps it ready.
    if (!now && !g_bufferHiddenImages && !getFlag(kKvImageFlagAlwaysBuffer) && m_rep != nullptr) {
        if (m_imageOpenCount > 0)
            closeImage();
        else if (g_screen != nullptr)
            g_screen->cancelMessage(this, g_internalName, nullptr);
        m_frameTimerPending = false;
    }
    // 0 loops left means the animation has run out, so showing the image again does not restart
    // it.
    if (now && !was && m_openCount > 0 && getFrameCount() > 1 && m_loopsLeft != 0)
        scheduleFrame();
}

void KvImage::setBlendLevel(uint32_t level) {
    KvControl::setBlendLevel(level);
    notifyUsers(false);
}

// --- frames -------------------------------------------------------------------

void KvImage::setCurrentFrame(int32_t index) {
    KvStack *stack = StackOf(this);
    // While the stack carries the reopening bit the frame stays as it is, even if out of range.
    if (stack != nullptr && stack->getStateFlag(kStackStateReopening))
        return;
    uint32_t count = getFrameCount();
    if (count <= 1) {
        m_currentFrame = 0;
        return;
    }
    // The index is stored in 16 bits, so with 40000 frames the highest one reached is 32766. In a
    // picture of 10 frames, 12 becomes 9.
    int32_t clamped = std::clamp<int32_t>(index, 0, int32_t(std::min<uint32_t>(count, 32767)) - 1);
    // Users and screen are left alone when the frame does not change.
    if (clamped == m_currentFrame)
        return;
    m_currentFrame = int16_t(clamped);
    notifyUsers(false);
    redrawAll();
}

void KvImage::advanceFrame() {
    int32_t n = int32_t(std::min<uint32_t>(getFrameCount(), 32767));
    if (n <= 1)
        return;
    bool backwards = getStateFlag(kKvImageStateBackwards);
    int32_t c = m_currentFrame + (backwards ? -1 : 1);
    // Stepping past either end uses up one loop. With 3 frames and 2 loops left, the first pass
    // leaves 1 and wraps to frame 0; the second leaves 0 and stays on frame 2.
    if (c < 0 || c >= n) {
        if (m_loopsLeft > 0)
            m_loopsLeft--;
        if (m_loopsLeft == 0)
            return;
        // Turning round skips the end frame just shown: 4 frames run 0 1 2 3 2 1 0 1. Each turn
        // counts as a loop, so there and back takes two.
        if (getFlag(kKvImageFlagPalindrome)) {
            m_state ^= kKvImageStateBackwards;
            c = backwards ? 1 : n - 2;
        } else {
            c = backwards ? n - 1 : 0;
        }
    }
    setCurrentFrame(c);
}

void KvImage::scheduleFrame() {
    if (g_screen == nullptr)
        return;
    uint32_t duration = 0;
    if (m_rep == nullptr || !m_rep->getFrameDuration(uint32_t(m_currentFrame), duration))
        duration = 0;
    // Timers are armed one frame at a time, since durations can differ between frames; an unknown
    // duration counts as 0.
    g_screen->addTimer(this, g_internalName, duration);
    m_frameTimerPending = true;
}

void KvImage::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name == g_internal2Name) {
        advanceMagnify();
        return;
    }
    if (name != g_internalName) {
        KvControl::deliverTimerMessage(name, parameters);
        return;
    }
    // The selection outline shares this timer name with the frames. While an outline is shown it
    // takes the message and no frame is advanced.
    if (advanceSelectionOutline())
        return;
    m_frameTimerPending = false;
    // A hidden image goes on animating while its user list is not empty, since those objects show
    // its frames.
    bool shown = isVisible(true) || m_users != nullptr;
    if (!shown || m_loopsLeft == 0 || getFrameCount() < 2)
        return;
    advanceFrame();
    // advanceFrame may just have used the last loop, in which case no further timer is wanted.
    if (m_loopsLeft == 0)
        return;
    scheduleFrame();
}

void KvImage::setRepeatCount(int32_t value) {
    value = std::clamp<int32_t>(value, -32768, 32767);
    // The flag marks a count that was set explicitly. A negative value clears it, so
    // contentChanged sets -1 for the next animated picture.
    m_flags = value >= 0 ? m_flags | kKvImageFlagRepeatCount : m_flags & ~uint32_t(kKvImageFlagRepeatCount);
    m_repeatCount = m_loopsLeft = int16_t(value);
    uint32_t count = getFrameCount();
    if (m_openCount > 0 && count > 1 && value != 0) {
        // Moves on one frame at once, wrapping from the last to 0. The pending timer is then
        // cancelled before a new one is armed, so that two don't run side by side.
        setCurrentFrame(m_currentFrame + 1 >= int32_t(count) ? 0 : m_currentFrame + 1);
        if (g_screen != nullptr)
            g_screen->cancelMessage(this, g_internalName, nullptr);
        scheduleFrame();
    }
}

void KvImage::setAngle(int32_t value) {
    // Brings the angle into 0 to 359: -90 gives 359 - 89 = 270, -360 gives 0 and 450 gives 90. The
    // 64-bit negation keeps the smallest int32_t from overflowing.
    int32_t normalised = value < 0 ? 359 - ((-(int64_t(value)) - 1) % 360) : value % 360;
    normalised %= 360;
    if (normalised == m_angle)
        return;
    // Taken before angle and rectangle change, so the redraw below also covers the area the image
    // leaves.
    KvRectangle old = getVisibleRect();
    m_angle = uint16_t(normalised);
    m_flags = m_angle != 0 ? m_flags | kKvImageFlagAngle : m_flags & ~uint32_t(kKvImageFlagAngle);
    // Back at 0 the rectangle takes the picture's own size again, as a
    // rotation by 0 would give it.
    uint32_t w = 0, h = 0;
    if (m_angle == 0 && !getFlag(kKvObjectFlagLockLocation) && getPictureGeometry(w, h)) {
        int32_t W = int32_t(std::min<uint32_t>(w, 32767)), H = int32_t(std::min<uint32_t>(h, 32767));
        int16_t oldWidth = int16_t(m_rect.width), oldHeight = int16_t(m_rect.height);
        KvRectangle rect = m_rect;
        // Keeps the centre, adding 1 when the old size is odd and the new one even: 101 to 60
        // moves by 1 + 20 = 21, while 100 to 61 moves by 19.
        rect.x = int16_t(rect.x + (oldWidth & 1 & ~W) + ((oldWidth - W) >> 1));
        rect.y = int16_t(rect.y + (oldHeight & 1 & ~H) + ((oldHeight - H) >> 1));
        rect.width = uint16_t(W);
        rect.height = uint16_t(H);
        applyRect(rect);
    }
    updateTransform();
    if (m_openCount > 0)
        redrawChangedRect(old, true, true);
    notifyUsers(false);
}

void KvImage::setCenterRect(const KvRectangle *rectangle) {
    // Left and top are raised to at least 0, so a real rectangle can't be mistaken for the -32768
    // that stands for none.
    if (rectangle != nullptr)
        m_centerRect = KvRectangle{std::max<int16_t>(rectangle->x, 0), std::max<int16_t>(rectangle->y, 0),
                                   rectangle->width, rectangle->height};
    else
        m_centerRect = KvRectangle{-32768, -32768, 65535, 65535};
    notifyUsers(false);
    redrawAll();
}

// Leaves r_rectangle untouched when no centre rectangle is set.
bool KvImage::getCenterRect(KvRectangle &r_rectangle) const {
    if (m_centerRect.x == -32768)
        return false;
    r_rectangle = m_centerRect;
    return true;
}

void KvImage::setHotSpot(int32_t x, int32_t y) {
    uint32_t w = 0, h = 0;
    getEffectiveSize(w, h);
    // Hot spots count from 1: in a picture 48 wide, 0 becomes 1 and 100 becomes 48. The inner
    // maximum keeps the upper bound at 1 for a size of 0, as std::clamp needs bounds in order.
    m_hotX = int16_t(std::clamp<int64_t>(x, 1, std::max<int64_t>(1, std::min<uint32_t>(w, 32767))));
    m_hotY = int16_t(std::clamp<int64_t>(y, 1, std::max<int64_t>(1, std::min<uint32_t>(h, 32767))));
}
