// The library's named error types, each typed once, in the domain "canvas".
#include <iterator>

#include "foundation/kv_error.h"
#include "foundation/kv_named_error_rows.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"

// These variables start as null, so KvCanvasErrorTypesCreate has to run before any code that
// raises one of the errors. The rows further down refer to them by address.
KvTypeInfoRef kKvCanvasRectangleListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasPointListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasColorListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasScaleListFormatErrorTypeInfo = nullptr;
// Handed to the list fetch in KvCanvasGradientTranslateWithList, which asks for 2 numbers.
KvTypeInfoRef kKvCanvasTranslationListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasSkewListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasRadiiListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageSizeListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasTransformMatrixListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasTransformDecomposeErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepReferencedErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepDataErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepPixelsErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepGetGeometryErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepGetMetadataErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepGetDensityErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasImageRepLockErrorTypeInfo = nullptr;
// Raised by KvCanvasGradientMakeWithRamp for an empty ramp, before any stop is looked at.
KvTypeInfoRef kKvCanvasGradientInvalidRampErrorTypeInfo = nullptr;
// Raised for an offset outside 0 to 1, NaN included, both when a whole ramp is checked and when a
// single stop is added.
KvTypeInfoRef kKvCanvasGradientStopRangeErrorTypeInfo = nullptr;
// Raised when a whole ramp is checked and an offset is below the one before it; equal offsets are
// allowed. Adding a single stop does not raise it, since that stop is inserted at its sorted
// place.
KvTypeInfoRef kKvCanvasGradientStopOrderErrorTypeInfo = nullptr;
// Raised when a gradient's kind is set by a string that the kind table does not hold.
KvTypeInfoRef kKvCanvasGradientTypeErrorTypeInfo = nullptr;
// Raised for a key of a property array that is not in the effect property table. The message needs
// a "property" value.
KvTypeInfoRef kKvCanvasEffectInvalidPropertyErrorTypeInfo = nullptr;
// Raised when the property is known but the effect's kind does not have it, for instance the angle
// of a glow. The message needs "property" and "type".
KvTypeInfoRef kKvCanvasEffectPropertyNotAvailableErrorTypeInfo = nullptr;
// Raised for a value of the wrong type, or for a string missing from the table of blend modes or
// sources. The message needs "property" and "value", the second being the rejected value itself.
KvTypeInfoRef kKvCanvasEffectPropertyInvalidValueErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasPathPointListFormatErrorTypeInfo = nullptr;
KvTypeInfoRef kKvCanvasSVGPathParseErrorTypeInfo = nullptr;

namespace {

// Each row ties the address of a variable to the error's dotted name and its message. A %{...}
// part of a message stands for the value passed under that key when the error is raised, so a key
// renamed here must be renamed in the raising code too, such as "property" in ThrowInvalidValue. A
// new error needs both a variable above and a row here.
const KvNamedErrorRow kErrorRows[] = {
    {&kKvCanvasRectangleListFormatErrorTypeInfo, "com.ombrelix.canvas.RectangleListFormatError",
     "Rectangle parameter must be a list of 4 numbers."},
    {&kKvCanvasPointListFormatErrorTypeInfo, "com.ombrelix.canvas.PointListFormatError",
     "Point parameter must be a list of 2 numbers."},
    {&kKvCanvasColorListFormatErrorTypeInfo, "com.ombrelix.canvas.ColorListFormatError",
     "Color parameter must be a list of 3 or 4 numbers between 0 and 1."},
    {&kKvCanvasScaleListFormatErrorTypeInfo, "com.ombrelix.canvas.ScaleListFormatError",
     "Scale parameter must be a list of 1 or 2 numbers."},
    {&kKvCanvasTranslationListFormatErrorTypeInfo, "com.ombrelix.canvas.TranslationListFormatError",
     "Translation parameter must be a list of 2 numbers."},
    {&kKvCanvasSkewListFormatErrorTypeInfo, "com.ombrelix.canvas.SkewListFormatError",
     "Skew parameter must be a list of 2 numbers."},
    {&kKvCanvasRadiiListFormatErrorTypeInfo, "com.ombrelix.canvas.RadiiListFormatError",
     "Radii parameter must be a list of 2 numbers."},
    {&kKvCanvasImageSizeListFormatErrorTypeInfo, "com.ombrelix.canvas.ImageSizeListFormatError",
     "image size parameter must be a list of 2 integers greater than 0."},
    {&kKvCanvasTransformMatrixListFormatErrorTypeInfo, "com.ombrelix.canvas.TransformMatrixListFormatError",
     "transform matrix parameter must be a list of 6 numbers."},
    {&kKvCanvasTransformDecomposeErrorTypeInfo, "com.ombrelix.canvas.TransformDecomposeError",
     "Unable to decompose transform matrix."},
    {&kKvCanvasImageRepReferencedErrorTypeInfo, "com.ombrelix.canvas.ImageRepReferencedError",
     "Unable to create image from reference."},
    {&kKvCanvasImageRepDataErrorTypeInfo, "com.ombrelix.canvas.ImageRepDataError", "Unable to create image from data."},
    {&kKvCanvasImageRepPixelsErrorTypeInfo, "com.ombrelix.canvas.ImageRepPixelsError",
     "Unable to create image with pixels."},
    {&kKvCanvasImageRepGetGeometryErrorTypeInfo, "com.ombrelix.canvas.ImageRepGetGeometryError",
     "Unable to get image geometry."},
    {&kKvCanvasImageRepGetMetadataErrorTypeInfo, "com.ombrelix.canvas.ImageRepGetMetadataError",
     "Unable to get image metadata."},
    {&kKvCanvasImageRepGetDensityErrorTypeInfo, "com.ombrelix.canvas.ImageRepGetDensityError",
     "Unable to get image density."},
    {&kKvCanvasImageRepLockErrorTypeInfo, "com.ombrelix.canvas.ImageRepLockError", "Unable to lock image pixels."},
    {&kKvCanvasGradientInvalidRampErrorTypeInfo, "com.ombrelix.canvas.GradientInvalidRampError",
     "Gradient ramps must have at least one stop."},
    {&kKvCanvasGradientStopRangeErrorTypeInfo, "com.ombrelix.canvas.GradientStopRangeError",
     "Gradient stop offset must be between 0 and 1."},
    {&kKvCanvasGradientStopOrderErrorTypeInfo, "com.ombrelix.canvas.GradientStopOrderError",
     "Gradient stops must be provided in order of increasing offset."},
    {&kKvCanvasGradientTypeErrorTypeInfo, "com.ombrelix.canvas.GradientTypeError", "Unrecognised gradient type."},
    {&kKvCanvasEffectInvalidPropertyErrorTypeInfo, "com.ombrelix.canvas.EffectInvalidPropertyError",
     "Unrecognised effect property \"%{property}\"."},
    {&kKvCanvasEffectPropertyNotAvailableErrorTypeInfo, "com.ombrelix.canvas.EffectPropertyNotAvailableError",
     "Property \"%{property}\" not valid for effect type %{type}"},
    {&kKvCanvasEffectPropertyInvalidValueErrorTypeInfo, "com.ombrelix.canvas.EffectPropertyInvalidValueError",
     "Invalid value for effect property \"%{property}\" - %{value}"},
    {&kKvCanvasPathPointListFormatErrorTypeInfo, "com.ombrelix.canvas.PathPointListFormatError",
     "Invalid value in list of points."},
    {&kKvCanvasSVGPathParseErrorTypeInfo, "com.ombrelix.canvas.SVGPathParseError",
     "Unable to parse path data: \"%{reason}\" at position %{position}"},
};

} // namespace

// The count comes from the table itself, so an added row is covered without a change here.
bool KvCanvasErrorTypesCreate(void) {
    return KvNamedErrorRowsCreate(kErrorRows, std::size(kErrorRows), "canvas");
}

// Uses the same table and count as the creation, so both cover the same set of types. Nothing may
// raise one of these errors after this call.
void KvCanvasErrorTypesRelease(void) {
    KvNamedErrorRowsRelease(kErrorRows, std::size(kErrorRows));
}

