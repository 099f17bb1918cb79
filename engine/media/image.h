// The image control: a picture on a card, held as a representation (a file
// or URL it names, encoded bytes kept in the stack, the engine's compressed
// record, drawing data), with the display state around it: hot spot, angle,
// flips, display transform, centre rectangle for nine-part scaling, resize
// quality, the current frame and its animation, and the objects (button
// icons, field runs) that show it. While it is painted its picture is an
// editable representation (image_edit.h), committed back to a stored
// picture when the image is saved, cloned, closed or read as text.
//
// Import ("import paint"): KvImage::importFromStream(file name, stream,
// mask stream or null) reads one picture from the stream's position. GIF,
// PNG, JPEG and drawing data are kept as their bytes; any other format the
// loaders read (BMP, netpbm with the mask stream applied, XBM, XPM, XWD) is
// decoded and stored by "paintcompression". The hot spot becomes the
// picture's (1,1 when it names none); unless lockLocation is set the width
// and height become the picture's (left and top stay); an unnamed image
// takes the picture's own name, else the file name's last component. The
// answer is kKvIoStatusNormal, or kKvIoStatusError (2) with the image
// unchanged when the stream holds no picture it can read. The caller owns
// and closes both streams.
#pragma once

#include <cstdint>

#include "engine/media/image_import.h"
#include "engine/objects/controls/control.h"
#include "graphics/kv_g_geometry.h"

class KvCachedImageRep;
class KvDrawingContext;
class KvIoHandle;
struct KvCursor;
struct KvImageBitmap;
struct KvPattern;

// Bits of the flags word the image gives meaning to.
enum : uint32_t {
    kKvImageFlagDontDither = 0x4000,
    kKvImageFlagTrueColour = 0x8000,
    kKvImageFlagFileName = 0x10000,
    kKvImageFlagGif = 0x20000,
    kKvImageFlagJpeg = 0x40000,
    kKvImageFlagPng = 0x60000,
    kKvImageFlagLegacyPalette = 0x80000,
    kKvImageFlagRepeatCount = 0x100000,
    kKvImageFlagPalindrome = 0x200000,
    kKvImageFlagDrawing = 0x400000,
    kKvImageFlagStoredSize = 0x800000,
    kKvImageFlagAlwaysBuffer = 0x1000000,
    kKvImageFlagConstantMask = 0x2000000,
    kKvImageFlagAngle = 0x4000000,
    // Replacing the content clears these together.
    kKvImageFlagContentMask = 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x400000,
};

// Bits of the state word.
enum : uint32_t {
    // A press beside the magnified area drags it.
    kKvImageStateDraggingMagnifiedArea = 0x10000,
    kKvImageStateBackwards = 0x1000000,
    kKvImageStateStartAnimation = 0x2000000,
};

// The window shape a stack takes from an image.
struct KvImageWindowShape {
    uint32_t width;
    uint32_t height;
    // Bit 0: the shape is the platform handle (only full transparency).
    uint8_t flags;
    uint32_t stride;
    uint8_t *alpha; // malloc'd rows of stride bytes, or null
    void *handle;
};
void KvImageWindowShapeFree(KvImageWindowShape *shape);

extern const KvPropertyTable kKvImagePropertyTable;

// The image's own colours while its record is read (its object record's
// colour table holds the picture's palette).
struct KvImageHeldColours {
    uint16_t count;
    uint16_t mask;
    KvColor *colours;
    KvStringRef *names;
    uint16_t pattern_count;
    uint32_t *patterns;
};
void KvImageHeldColoursFree(KvImageHeldColours *held);

class KvImage : public KvControl {
public:
    KvImage();
    KvImage(const KvImage &source);
    ~KvImage() override;

    uint32_t getType() override { return kKvObjectTypeImage; }
    const char *getTypeString() override { return "image"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;
    uint32_t open() override;
    uint32_t close() override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    bool getShape(KvObjectShape &r_shape) override;
    void releaseShape(KvObjectShape &x_shape) override;
    bool recomputeFonts(KvFont *, bool) override { return false; }
    void setVisible(KvExecutionContext &context, uint32_t partId, bool visible) override;
    void setBlendLevel(uint32_t level) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    bool maskHit(const KvRectangle &probe) override;
    void undo(KvUndoRecord &x_record) override;
    void freeUndo() override;
    // A deleted image is gone for the objects that show it.
    void removeReferences() override;

    // --- painting (image_edit.cpp, image_mouse.cpp, image_commands.cpp) ---
    // False for an image that shows a file or a picture that cannot be
    // read; the angle, flips and scaling on screen go into the pixels.
    bool ensureEditable();
    // The editable picture becomes a stored one again (nothing otherwise).
    void commitEditing();
    void redrawEditedRect(const KvRectangle &rect);
    void moveEditedRect(const KvRectangle &rect);
    // The editable picture follows the image's new rectangle.
    void setRect(const KvRectangle &rectangle) override;
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedOutside) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    // The magnifier shows the handles too (image_magnify.cpp).
    void select() override;
    void deselect() override;
    void endSelection();
    void finishToolAction();
    bool copySelection();
    bool cutSelection();
    bool deleteSelection();
    bool selectAll();
    // The source's pixels at its display size as a floating selection.
    bool pasteImage(KvImage *source);
    bool pasteBitmap(const KvImageBitmap *bitmap);
    // Degrees 1-359.
    bool rotateSelection(uint32_t angle);
    bool flipSelection(bool horizontal);
    // The picture cut or extended to the rectangle (card coordinates),
    // which the image then takes; pixels stay where they were on the card.
    bool cropToRect(const KvRectangle &rect);
    // The picture cut or extended from the size at a resize's press to the
    // image's size now (image_crop_gesture.cpp).
    bool cropToSavedSize(uint16_t savedWidth, uint16_t savedHeight);
    // Presses and releases under the pointer and image tools.
    bool pointerMouseDown(uint32_t button);
    bool pointerMouseUp(uint32_t button, bool releasedOutside);
    // The "internal" timer while a paint selection is shown: the outline
    // moves on a step; false when there is none.
    bool advanceSelectionOutline();
    // --- magnify mode (image_magnify.cpp); x, y relative to the image ---
    void startMagnify(int32_t x, int32_t y);
    void endMagnify(bool close);
    bool isMagnified();
    // The "internal2" step: false when not magnified.
    bool advanceMagnify();
    // A paint press at the card point within 8 pixels outside the magnified
    // area starts dragging the area; true when it did.
    bool pressBesideMagnifiedArea(int32_t x, int32_t y);
    // A move while dragging the area takes it along; false when not dragging.
    bool dragMagnifiedArea(int32_t x, int32_t y);
    // The outline of the magnified area, around it on the card.
    void drawMagnifiedOutline(KvDrawingContext *context);
    // Redraws the part of the magnifier showing the card rectangle.
    void refreshMagnifier(const KvRectangle &rect);
    void drawMagnified(KvDrawingContext *context, const KvRectangle &dirty);
    bool magnifierMouseMove(int32_t x, int32_t y);
    bool magnifierMouseDown(uint32_t button);
    bool magnifierMouseUp(uint32_t button);
    bool magnifierDoubleDown(uint32_t button);
    bool magnifierDoubleUp(uint32_t button);

    // --- content ---
    KvCachedImageRep *getRep() const { return m_rep; }
    // Takes a reference on the new picture; re-clamps the frame and tells the users.
    void setRep(KvCachedImageRep *rep);
    // False for a compression other than 0, GIF, JPEG, PNG and drawing.
    bool setCompressed(const KvImageCompressed *record);
    // Compressed by "paintcompression" (dithering unless dontDither).
    bool setBitmap(const KvImageBitmap *bitmap, bool adoptSize);
    bool setEncodedBytes(const void *bytes, uint32_t length);
    // Empty drops the picture; else resolved against the stack. True when a
    // picture was made (the name is kept either way).
    bool setFileName(KvStringRef name);
    KvStringRef getFileName() const { return m_fileName; }
    // After the picture was replaced: fit the rectangle, restart animation, redraw.
    void contentChanged();
    // The import command's target: 0, or 2 when the stream holds no picture.
    KvIoStatus importFromStream(KvStringRef fileName, KvIoHandle *stream, KvIoHandle *maskStream);
    // Engine-made images with built-in GIF data (null drops the picture).
    void setBuiltInData(const void *bytes, uint32_t length);

    // --- geometry and frames ---
    void getEffectiveSize(uint32_t &r_width, uint32_t &r_height);
    bool getPictureGeometry(uint32_t &r_width, uint32_t &r_height);
    float getDensity();
    uint32_t getFrameCount();
    int16_t getCurrentFrame() const { return m_currentFrame; }
    void setCurrentFrame(int32_t index);
    void advanceFrame();
    void setRepeatCount(int32_t value);
    int16_t getRepeatCount() const { return m_repeatCount; }
    void setAngle(int32_t value);
    uint16_t getAngle() const { return m_angle; }
    void setCenterRect(const KvRectangle *rectangle);
    bool getCenterRect(KvRectangle &r_rectangle) const;
    int16_t getHotX() const { return m_hotX; }
    int16_t getHotY() const { return m_hotY; }
    void setHotSpot(int32_t x, int32_t y);
    uint8_t getResizeQuality() const { return m_resizeQuality; }
    void setResizeQuality(uint8_t quality) { m_resizeQuality = quality; }
    bool isFramePending() const { return m_frameTimerPending; }

    void openImage();
    void closeImage();
    // Objects that show this image, most recent first.
    void addUser(KvObject *object);
    void notifyUsers(bool deleting);
    // True while some object that shows the image still exists.
    bool hasUsers() const;

    // --- drawing (image_draw.cpp) ---
    void updateTransform();
    bool hasTransform() const { return m_hasTransform; }
    const KvGAffineTransform &getTransform() const { return m_transform; }
    void drawPicture(KvDrawingContext *context, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy,
                     int32_t dw, int32_t dh);
    // For button icons and images in fields: the whole picture centred on
    // (x, y) or placed in a rectangle by an icon position code 1-12.
    void drawCentered(KvDrawingContext *context, int32_t x, int32_t y, bool highlighted);
    void drawInRect(KvDrawingContext *context, const KvRectangle &rectangle, uint32_t code);
    // The current frame at the display size (or the given one); give it
    // back with unlockBitmap.
    bool lockBitmap(bool premultipliedAllowed, bool update, const KvPoint *size, KvImageBitmap *&r_bitmap);
    void unlockBitmap(KvImageBitmap *bitmap);
    bool copyBitmap(bool premultipliedAllowed, KvImageBitmap *&r_bitmap);
    // Frame 0 at density 1 (retained); false for a drawing or no picture.
    bool getFrameImage(KvGImageRef &r_image);
    bool createPattern(KvPattern *&r_pattern);

    // --- cursors and paint tools (image_cursor.cpp) ---
    // A display cursor of the picture at the rectangle's size, reduced to
    // what the display's cursors can be; null when none could be made.
    KvCursor *createCursor();
    // Replaces the image cursor of "cursor" (false) or "defaultcursor" (true).
    void installAsCursor(bool defaultCursor);
    // Frame 0 with the hot spot becomes the shape of the brush, spray or
    // eraser (property codes 277, 295, 282), with a cursor made from it.
    void installPaintToolImage(uint32_t code);

    // --- outside forms (image_sources.cpp) ---
    // The clipboard data: kept bytes, else PNG of the display pixels.
    bool getEncodedData(KvDataRef &r_data);
    // A device-independent bitmap of the display pixels: the 108-byte
    // header above the given platform version, else the 40-byte one.
    bool getDibData(uint32_t platformVersion, KvDataRef &r_data);
    // Null when the picture has no transparency.
    bool makeWindowShape(const KvPoint &size, KvImageWindowShape *&r_shape);

    // --- property support (image_properties.cpp) ---
    void setFileNameProperty(KvExecutionContext &context, KvStringRef name);
    bool getData(KvDataRef &r_data);
    void setTextData(KvExecutionContext &context, KvDataRef data);
    bool getPixelData(KvDataRef &r_data);
    void setPixelData(KvExecutionContext &context, KvDataRef data);
    bool getAlphaData(bool mask, KvDataRef &r_data);
    void setAlphaData(KvExecutionContext &context, bool mask, KvDataRef data);
    uint32_t getStoredSize();

private:
    bool chooseRepForDrawing(KvCachedImageRep *&r_rep, bool &r_hasTransform, KvGAffineTransform &r_transform);
    void drawPlaceholder(KvDrawingContext *context, const KvRectangle &rectangle);
    void fitRectToPicture();
    void scheduleFrame();
    void replaceContentFlags(uint32_t flags);

    KvCachedImageRep *m_rep = nullptr;
    KvCachedImageRep *m_resampledRep = nullptr;
    KvCachedImageRep *m_lockedSource = nullptr;
    KvGImageRef m_lockedImage = nullptr;
    KvImageBitmap *m_lockedBitmap = nullptr;
    int32_t m_imageOpenCount = 0;
    bool m_hasTransform = false;
    KvGAffineTransform m_transform{0, 0, 0, 0, 0, 0};
    KvRectangle m_centerRect{-32768, -32768, 65535, 65535};
    uint8_t m_flips = 0;
    struct User;
    User *m_users = nullptr;
    int16_t m_hotX = 1, m_hotY = 1;
    uint16_t m_angle = 0;
    int16_t m_currentFrame = 0;
    int16_t m_repeatCount = 0;
    int16_t m_loopsLeft = 0;
    uint8_t m_resizeQuality = 0;
    KvStringRef m_fileName = nullptr;
    bool m_frameTimerPending = false;
    // Own colours read from the extension block, held until the record ends.
    struct KvImageHeldColours *m_heldColours = nullptr;

    friend struct KvImageRecordAccess;
};

// The image control of the object, or null.
KvImage *KvImageCast(KvObject *object);
// The part of the magnified image the magnifier shows, relative to the
// image's left and top.
const KvRectangle &KvImageMagnifiedArea(void);
// The image of the id among the open stacks (the object's stack first when given).
KvImage *KvImageFindById(KvObject *near, uint32_t id);
// The compressed record of a bitmap by "paintcompression".
bool KvImageCompressBitmap(const KvImageBitmap *bitmap, bool dither, KvImageCompressed *&r_record);
// The shapes of the paint tools: brush, spray, eraser.
enum : uint32_t {
    kKvPaintToolBrush = 277,
    kKvPaintToolEraser = 282,
    kKvPaintToolSpray = 295,
};
struct KvPaintToolImage {
    KvGImageRef image;
    int16_t hotX, hotY;
    KvCursor *cursor;
};
extern KvPaintToolImage g_paintToolImages[3];
// What cursors made from pictures may be; the platform sets them at start.
struct KvCursorCapabilities {
    uint32_t maximumSize = 32;
    bool alpha = false;
    bool colour = false;
    bool blackAndWhite = true;
};
extern KvCursorCapabilities g_cursorCapabilities;
// The two cursor entries past the standard table (29 of them) show the
// cursors made from images for "cursor" and for "defaultcursor" (none until
// one is made).
constexpr uint32_t kKvCursorImage = 29;
constexpr uint32_t kKvCursorDefaultImage = 30;
extern KvCursor *g_imageCursors[2];
// Start-up: the brush from image 108, the eraser from 102 and the spray from
// 134 among the open stacks, else from the template image.
void KvImageInstallDefaultPaintTools(void);
// Shut-down: the tools' images and cursors and the image cursors.
void KvImageFreePaintTools(void);
// Objects' fill patterns come from images from then on (engine open).
void KvImageInstallPatternMaker(void);
// Filter quality of a resize quality: 0, 2, 3.
int32_t KvImageFilterForQuality(uint32_t quality);
// A copy turned by the angle in degrees.
bool KvImageBitmapRotate(const KvImageBitmap *bitmap, double angle, bool smooth, uint32_t fill,
                         KvImageBitmap *&r_bitmap);
