// The CoreGraphics calls halvex-mac's window surfaces, snapshots and image
// conversions make, as those calls are expected to behave, over cairo:
// colour spaces, data providers, images and bitmap contexts.
//
// Bitmap contexts draw with y up from the bottom-left corner, as CoreGraphics
// does. 32-bit pixels are the host's 0xAARRGGBB words, premultiplied: bitmap
// info kCGBitmapByteOrder32Little with kCGImageAlphaPremultipliedFirst, or
// kCGImageAlphaNoneSkipFirst for opaque pixels; images also read the big
// byte order with the alpha last (R, G, B, A in memory). Contexts take only
// the layouts cairo draws into: those two words and 8-bit alpha alone.
//
// Objects are reference counted: the Create calls give one reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>


typedef struct KvCGColorSpace *CGColorSpaceRef;
typedef struct KvCGDataProvider *CGDataProviderRef;
typedef struct KvCGImage *CGImageRef;
typedef struct KvCGContext *CGContextRef;
typedef uint32_t CGBitmapInfo;

enum : CGBitmapInfo {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
    kCGBitmapAlphaInfoMask = 0x1F,
    kCGBitmapByteOrderDefault = 0,
    kCGBitmapByteOrder32Little = 0x2000,
    kCGBitmapByteOrder32Big = 0x4000,
    kCGBitmapByteOrderMask = 0x7000,
};

enum CGBlendMode : int32_t {
    kCGBlendModeNormal,
    kCGBlendModeMultiply,
    kCGBlendModeScreen,
    kCGBlendModeOverlay,
    kCGBlendModeDarken,
    kCGBlendModeLighten,
    kCGBlendModeColorDodge,
    kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,
    kCGBlendModeHardLight,
    kCGBlendModeDifference,
    kCGBlendModeExclusion,
    kCGBlendModeHue,
    kCGBlendModeSaturation,
    kCGBlendModeColor,
    kCGBlendModeLuminosity,
    kCGBlendModeClear,
    kCGBlendModeCopy,
    kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop,
    kCGBlendModeDestinationOver,
    kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop,
    kCGBlendModeXOR,
    kCGBlendModePlusDarker,
    kCGBlendModePlusLighter,
};

enum CGColorRenderingIntent : int32_t {
    kCGRenderingIntentDefault = 0,
};

struct CGPoint {
    double x;
    double y;
};

struct CGSize {
    double width;
    double height;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
};

typedef uint16_t CGGlyph;

struct CGAffineTransform {
    double a, b, c, d, tx, ty;
};

inline CGRect CGRectMake(double x, double y, double width, double height) {
    CGRect rect;
    rect.origin = {x, y};
    rect.size.width = width;
    rect.size.height = height;
    return rect;
}

// --- colour spaces ---------------------------------------------------------

// Colour spaces carry lcms2 profiles (standin/cg_color_space_standin.cpp):
// an image drawn into a context of other colours is converted to them.
// kCGColorSpaceSRGB is lcms2's sRGB, unless HALVEX_STANDIN_NO_DISPLAY_PROFILE
// is set in the environment: then it has no profile, and images drawn into
// it keep their values. Device RGB is sRGB.
typedef const struct KvCFData *CFDataRef;
enum CGColorSpaceModel : int32_t {
    kCGColorSpaceModelUnknown = -1,
    kCGColorSpaceModelMonochrome = 0,
    kCGColorSpaceModelRGB = 1,
    kCGColorSpaceModelCMYK = 2,
};
extern const char *const kCGColorSpaceSRGB;
extern const char *const kCGColorSpaceGenericGray;
// Null for a name not known.
CGColorSpaceRef CGColorSpaceCreateWithName(const char *name);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
// White and black points in XYZ (the black point may be null), an exponent
// from the values to linear light per channel, and the XYZ of red, green
// and blue one after the other. Null for a white point with Y not 1 or
// a gamma not above 0.
CGColorSpaceRef CGColorSpaceCreateCalibratedRGB(const double white[3], const double black[3], const double gamma[3],
                                                const double matrix[9]);
// Null when lcms2 rejects the profile or its colours are not grey, RGB or
// CMYK.
CGColorSpaceRef CGColorSpaceCreateWithICCProfile(CFDataRef data);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);

// --- data providers --------------------------------------------------------

typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);
// Over the caller's bytes; the callback runs when the last reference goes.
CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);
// Borrowed, for readers of the bytes.
const void *KvCGDataProviderGetBytePtr(CGDataProviderRef provider);
size_t KvCGDataProviderGetSize(CGDataProviderRef provider);

// --- images ----------------------------------------------------------------

// 8 bits per component, 32 bits per pixel (or 8 with alpha only; or C, M,
// Y, K bytes with no alpha in a CMYK space); null
// when the rows do not fit the provider's bytes or the layout is unknown.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bits_per_component, size_t bits_per_pixel,
                         size_t bytes_per_row, CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider,
                         const double *decode, bool should_interpolate, CGColorRenderingIntent intent);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
// The JPEG bytes the image's pixels were decoded from (retained): a PDF
// page it is drawn on embeds them as they are.
void KvCGImageSetJPEGData(CGImageRef image, CGDataProviderRef jpeg);
// The pixel as a premultiplied 0xAARRGGBB word (opaque layouts read alpha
// 255, alpha-only images 0xAA000000); 0 outside the image.
uint32_t KvCGImageGetPixel(CGImageRef image, size_t x, size_t y);

// --- bitmap contexts -------------------------------------------------------

// Null data gives the context pixels of its own, cleared. Null when the
// layout is not one cairo draws into.
CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bits_per_component,
                                   size_t bytes_per_row, CGColorSpaceRef space, CGBitmapInfo info);
void *CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);
// A copy of the pixels as they are now.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);

// --- drawing ---------------------------------------------------------------

void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);
void CGContextScaleCTM(CGContextRef context, double sx, double sy);
void CGContextTranslateCTM(CGContextRef context, double dx, double dy);
void CGContextConcatCTM(CGContextRef context, CGAffineTransform transform);
CGAffineTransform CGContextGetCTM(CGContextRef context);
void CGContextSetAlpha(CGContextRef context, double alpha);
void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode);
void CGContextSetShouldAntialias(CGContextRef context, bool antialias);
void CGContextSetRGBFillColor(CGContextRef context, double red, double green, double blue, double alpha);
void CGContextClipToRect(CGContextRef context, CGRect rect);
void CGContextClipToRects(CGContextRef context, const CGRect *rects, size_t count);
// The mask image's alpha (or grey, for images without alpha) limits
// later drawing to the rectangle.
void CGContextClipToMask(CGContextRef context, CGRect rect, CGImageRef mask);
void CGContextClearRect(CGContextRef context, CGRect rect);
void CGContextFillRect(CGContextRef context, CGRect rect);
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
void CGContextBeginPath(CGContextRef context);
void CGContextMoveToPoint(CGContextRef context, double x, double y);
void CGContextAddLineToPoint(CGContextRef context, double x, double y);
void CGContextAddCurveToPoint(CGContextRef context, double c1x, double c1y, double c2x, double c2y, double x,
                              double y);
void CGContextClosePath(CGContextRef context);
bool CGContextIsPathEmpty(CGContextRef context);
CGPoint CGContextGetPathCurrentPoint(CGContextRef context);
// The current path in user space, for readers of paths.
struct KvCGPathElement {
    enum Kind { kMove, kLine, kCurve, kClose } kind;
    CGPoint points[3];
};
std::vector<KvCGPathElement> KvCGContextCopyPath(CGContextRef context);
void CGContextFillPath(CGContextRef context);
void CGContextFlush(CGContextRef context);

// --- strokes, layers and text (the printer's page drawing) -----------------

enum CGLineCap : int32_t { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare };
enum CGLineJoin : int32_t { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel };
enum CGPathDrawingMode : int32_t { kCGPathFill, kCGPathEOFill, kCGPathStroke };
enum CGTextDrawingMode : int32_t { kCGTextFill };

void CGContextSetRGBStrokeColor(CGContextRef context, double red, double green, double blue, double alpha);
void CGContextSetLineWidth(CGContextRef context, double width);
void CGContextSetLineCap(CGContextRef context, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef context, CGLineJoin join);
void CGContextSetMiterLimit(CGContextRef context, double limit);
// No lengths (or a count of 0) gives solid lines.
void CGContextSetLineDash(CGContextRef context, double phase, const double *lengths, size_t count);
void CGContextStrokePath(CGContextRef context);
void CGContextDrawPath(CGContextRef context, CGPathDrawingMode mode);
// Drawing until the end goes into a layer that is then put down with the
// alpha and blend mode in force at the begin; the layer starts at alpha 1.
void CGContextBeginTransparencyLayer(CGContextRef context, const void *auxiliary_info);
void CGContextEndTransparencyLayer(CGContextRef context);
void CGContextSetTextPosition(CGContextRef context, double x, double y);
CGPoint CGContextGetTextPosition(CGContextRef context);
void CGContextSetTextDrawingMode(CGContextRef context, CGTextDrawingMode mode);

typedef struct _cairo_surface cairo_surface_t;
// A context over the current page of a cairo document surface (a PDF page
// of width x height points), y up from its bottom-left corner, drawing at
// the scale; the page's document outlives it.
CGContextRef KvCGContextCreateForDocumentPage(cairo_surface_t *surface, double height, double scale);
