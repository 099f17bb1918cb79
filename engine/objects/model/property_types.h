// Native value types of property rows and the enumeration, set and custom
// type descriptions the rows point to.
#pragma once

#include <cstdint>

#include "engine/text/text_style.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// The value type of a property row: how the accessor's native value is
// converted to and from script values.
enum KvPropertyType : uint32_t {
    kKvPropertyTypeAny = 0,
    kKvPropertyTypeBool = 1,
    kKvPropertyTypeInt16 = 2,
    kKvPropertyTypeInt32 = 3,
    kKvPropertyTypeUInt16ReadOnly = 4,
    kKvPropertyTypeUInt16 = 5,
    kKvPropertyTypeUInt32 = 8,
    kKvPropertyTypeDouble = 9,
    kKvPropertyTypeChar = 10,
    kKvPropertyTypeString = 11,
    kKvPropertyTypeData = 12,
    kKvPropertyTypeColor = 13,
    kKvPropertyTypeRectangle = 14,
    kKvPropertyTypeRectangle32 = 15,
    kKvPropertyTypePoint = 16,
    kKvPropertyTypeInt16Point = 17,
    kKvPropertyTypeInt16Rectangle = 18,
    kKvPropertyTypeInt32Rectangle = 20,
    kKvPropertyTypeArray = 21,
    kKvPropertyTypeSet = 22,
    kKvPropertyTypeEnum = 23,
    kKvPropertyTypeCustom = 24,
    kKvPropertyTypeOptionalBool = 25,
    kKvPropertyTypeOptionalUInt8 = 26,
    kKvPropertyTypeOptionalInt16 = 27,
    kKvPropertyTypeOptionalUInt16 = 28,
    kKvPropertyTypeOptionalUInt32 = 29,
    kKvPropertyTypeOptionalDouble = 30,
    kKvPropertyTypeOptionalString = 31,
    kKvPropertyTypeOptionalRectangle = 32,
    kKvPropertyTypeOptionalPoint = 33,
    kKvPropertyTypeOptionalColor = 34,
    kKvPropertyTypeOptionalEnum = 35,
    kKvPropertyTypeName = 36,
    kKvPropertyTypeProperLinesOfString = 37,
    kKvPropertyTypeLinesOfString = 38,
    kKvPropertyTypeLinesOfUInt = 39,
    kKvPropertyTypeLinesOfDouble = 41,
    kKvPropertyTypeLinesOfPoint = 42,
    kKvPropertyTypeProperItemsOfString = 43,
    kKvPropertyTypeItemsOfUInt = 44,
    kKvPropertyTypeItemsOfStringReadOnly = 45,
    kKvPropertyTypeLinesOfStringSplitByComma = 46,
    kKvPropertyTypeMixedBool = 47,
    kKvPropertyTypeMixedInt16 = 48,
    kKvPropertyTypeMixedUInt32 = 49,
    kKvPropertyTypeMixedUInt16 = 50,
    kKvPropertyTypeMixedUInt16ReadOnly = 51,
    kKvPropertyTypeMixedOptionalBool = 52,
    kKvPropertyTypeMixedOptionalInt16 = 53,
    kKvPropertyTypeMixedOptionalInt32 = 54,
    kKvPropertyTypeMixedOptionalUInt8 = 55,
    kKvPropertyTypeMixedOptionalUInt16 = 56,
    kKvPropertyTypeMixedOptionalUInt32 = 57,
    kKvPropertyTypeMixedString = 58,
    kKvPropertyTypeMixedCustom = 59,
    kKvPropertyTypeMixedEnum = 60,
    kKvPropertyTypeMixedOptionalEnum = 61,
    kKvPropertyTypeMixedItemsOfUInt = 62,
    kKvPropertyTypeItemsOfString = 63,
    kKvPropertyTypeMixedLinesOfUInt = 64,
    kKvPropertyTypeTaggedValue = 65,
    kKvPropertyTypeLinesOfLoosePoint = 66,
};

struct KvPropertyEnumElement {
    const char *tag;
    uint32_t value; // a bit number 0..31 in set descriptions
    bool exportOnly;
};

// Enumerations and sets share this shape.
struct KvPropertyEnumInfo {
    const char *name;
    uint32_t count;
    const KvPropertyEnumElement *elements;
};
typedef KvPropertyEnumInfo KvPropertySetInfo;

struct KvPropertyCustomInfo {
    const char *name;
    uint32_t size;
    // Raises an execution error through the context on a bad string.
    void (*parse)(KvExecutionContext &context, KvStringRef string, void *r_storage);
    void (*format)(KvExecutionContext &context, const void *storage, KvStringRef &r_string);
    void (*free)(KvExecutionContext &context, void *storage);
};

// The descriptions the object and field tables use.
extern const KvPropertyEnumInfo kKvInterfaceTextAlignEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceInkNamesEnumInfo;
// The library blend mode an ink draws with; inks of 50 and above draw as
// source over (2).
int32_t KvInkGetBlendMode(uint32_t ink);
extern const KvPropertyEnumInfo kKvInterfaceEncodingEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceListStyleEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceThemeEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceControlTypeEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceScriptStatusEnumInfo;
extern const KvPropertyCustomInfo kKvInterfaceLayerCustomInfo;
extern const KvPropertyCustomInfo kKvInterfaceTriStateCustomInfo;
extern const KvPropertyCustomInfo kKvInterfaceShadowCustomInfo;
extern const KvPropertyCustomInfo kKvInterfaceTextStyleCustomInfo;

// Storage of "Interface.Shadow": a boolean flag or an offset.
struct KvInterfaceShadow {
    bool isBoolean;
    bool flag;
    int16_t offset;
};

// The graphic's enumerations and those of its gradients.
extern const KvPropertyEnumInfo kKvInterfaceGraphicStyleEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceGraphicFillRuleEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceGraphicEditModeEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceGraphicCapStyleEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceGraphicJoinStyleEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceGradientFillKindEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceGradientFillQualityEnumInfo;

// The button's enumerations, its accelerator modifier set and its icon
// reference: a whole number is an image id, other text an image name.
extern const KvPropertyEnumInfo kKvInterfaceButtonStyleEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceButtonMenuModeEnumInfo;
extern const KvPropertyEnumInfo kKvInterfaceButtonGravityEnumInfo;
extern const KvPropertySetInfo kKvInterfaceAcceleratorModifiersSetInfo;
extern const KvPropertyCustomInfo kKvInterfaceButtonIconCustomInfo;
struct KvInterfaceButtonIcon {
    uint32_t id;
    KvStringRef name; // retained, or none for an id
};

// Text as the UTF-16 data of the "unicode..." property forms (host byte
// order) and back; false when memory runs out.
bool KvPropertyTextToUtf16(KvStringRef text, KvDataRef &r_data);
bool KvPropertyUtf16ToText(KvDataRef data, KvStringRef &r_text);
