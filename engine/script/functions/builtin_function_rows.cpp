// The rows of the built-in function families, one table per family, in the
// order of the function groups.
#include "engine/script/functions/builtin_function_rows.h"

#include "engine/media/image_commands.h"
#include "engine/script/exec/array_ops.h"
#include "engine/script/exec/clock_values.h"
#include "engine/script/exec/date_time.h"
#include "engine/script/exec/engine_functions.h"
#include "engine/script/exec/pasteboard_exec.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/filters.h"
#include "engine/script/exec/filters_exec.h"
#include "engine/script/exec/interface_field_chunks.h"
#include "engine/script/exec/interface_state.h"
#include "engine/script/exec/fixed_answers.h"
#include "engine/script/exec/legacy_exec.h"
#include "engine/script/exec/math_logic.h"
#include "engine/script/exec/message_digests.h"
#include "engine/script/exec/multimedia_exec.h"
#include "engine/script/exec/network_exec.h"
#include "engine/script/exec/program_message_exec.h"
#include "engine/script/exec/registry_resource_exec.h"
#include "engine/script/exec/security_exec.h"
#include "engine/script/exec/string_conversions.h"
#include "engine/script/exec/string_format.h"
#include "engine/script/exec/text_font_exec.h"

// Defines one table as a pointer to its rows plus a count worked out from the array, so adding a
// row needs no other edit. The count is the array's size in bytes over that of one row: kStats,
// with twelve rows, gives 12. The third argument must be the array itself, since sizeof on a
// pointer would measure the pointer. A const object at namespace scope has internal linkage unless
// an earlier declaration makes it extern, so other files can use these names only with such a
// declaration.
#define KV_TABLE(symbol, Row, rows) const KvBuiltInFunctionTable<Row> symbol = {rows, uint32_t(sizeof rows / sizeof rows[0])}

namespace {

// These short names fill the kind columns. Operations are called with bare slots and no kinds, so
// a row's kinds must agree with what its operation reads and writes: KvSecurityEvalKvEncrypt takes
// a string and fills a string, hence kString twice in row 62. kInteger serves results such as
// clickH and length, and the argument of param.
constexpr KvTaggedValueKind kInteger = kKvTaggedValueKindInteger;
// Not interchangeable with kInteger, since the kind steers how an argument is converted. Among the
// character conversions numToChar takes kUnsigned, while numToByte takes kInteger and byteToNum
// returns it.
constexpr KvTaggedValueKind kUnsigned = kKvTaggedValueKindUnsigned;
// The number sits in the slot's doubleValue. The clock rows seconds, milliseconds and ticks return
// this kind, and the one-argument math rows both take and return it. Statistics rows name no kind,
// because their node delivers a double itself.
constexpr KvTaggedValueKind kReal = kKvTaggedValueKindDouble;
// Appears here only as a result, for example of mouseClick, isNumber and deleteRegistry; no row
// converts an argument to it.
constexpr KvTaggedValueKind kBoolean = kKvTaggedValueKindBool;
// Such a slot carries a reference the node must settle: an argument is released after the
// operation has run, and a result is handed on, or released if the context failed. An operation
// therefore has to give out a reference of its own, as KvLegacyEvalMenus in row 127 does by
// retaining the empty string.
constexpr KvTaggedValueKind kString = kKvTaggedValueKindString;
// Used for results such as clipboard, shiftKey and environment, and for the arguments of
// flushEvents, hostAddress and peerAddress. fontLanguage crosses over: it takes a string and
// returns a name.
constexpr KvTaggedValueKind kName = kKvTaggedValueKindName;
// For bytes rather than text. The base64 pair shows the direction: row 14 takes data and returns a
// string, row 13 takes a string and returns data. Swapping the kinds in either row would hand the
// operation a slot of the wrong type.
constexpr KvTaggedValueKind kData = kKvTaggedValueKindData;
// An argument that can't be evaluated as an array ends in the row's evaluation error before the
// operation runs. matrixMultiply gives 304 for either argument, while vectorDotProduct tells them
// apart with 889 for the first and 890 for the second.
constexpr KvTaggedValueKind kArray = kKvTaggedValueKindArray;
// For rows whose result type is settled only at run time, such as charToNum with a number or
// empty. Deliver hands such a result to KvTaggedValueSetFromValueRef instead of copying slot and
// kind. charToNum also takes its argument in this kind.
constexpr KvTaggedValueKind kValue = kKvTaggedValueKindValue;
// globalLoc and localLoc both take and return a point. The rows clickLoc, mouseLoc and screenLoc
// return strings instead, so their operations must fill a string reference.
constexpr KvTaggedValueKind kPoint = kKvTaggedValueKindPoint;
// Used by a single row, mouseColor, for its result.
constexpr KvTaggedValueKind kColor = kKvTaggedValueKindColor;

// The form of functions that take nothing, written "the clickH" or "clickH()". A failure is
// reported at the current token with the row's parse error.
constexpr KvArgumentlessForm kPlain = kKvArgumentlessFormPlain;
// Turns the test for "the" round: the word parses only when no "the" came before it, and nothing
// is read after it. Row 124 is the one that uses this form, so "the me" fails with parse error
// 242.
constexpr KvArgumentlessForm kBareWord = kKvArgumentlessFormBareWord;
// Lets driverNames and drives take an argument in the call form. The operation still gets a null
// argument pointer, so the functions behind rows 59 and 60 must not expect a value there.
constexpr KvArgumentlessForm kOptionalArgument = kKvArgumentlessFormOptionalArgument;
// Shared by the plain rows; the other three carry errors of their own, 242 for me, 91 for
// driverNames and 92 for drives. Function codes and error numbers are separate series: 141 here is
// an error, while the 141 that opens the mouseLoc row is a function code.
constexpr uint16_t kNoArgumentsError = 141;

// code, result, form, parse error, operation
const KvArgumentlessFunctionRow kArgumentless[] = {
    // Mouse, click, found and selection.
    {30, kInteger, kPlain, kNoArgumentsError, KvInterfaceEvalClickH}, // clickH
    {35, kInteger, kPlain, kNoArgumentsError, KvInterfaceEvalClickV}, // clickV
    {32, kString, kPlain, kNoArgumentsError, KvInterfaceEvalClickLoc}, // clickLoc
    {26, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<26>}, // clickChar
    {34, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<34>}, // clickText
    {27, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<27>}, // clickCharChunk
    {28, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<28>}, // clickChunk
    {31, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<31>}, // clickLine
    {29, kString, kPlain, kNoArgumentsError, KvInterfaceEvalClickField}, // clickField
    {33, kString, kPlain, kNoArgumentsError, KvInterfaceEvalClickStack}, // clickStack
    {139, kInteger, kPlain, kNoArgumentsError, KvInterfaceEvalMouseH}, // mouseH
    {144, kInteger, kPlain, kNoArgumentsError, KvInterfaceEvalMouseV}, // mouseV
    {141, kString, kPlain, kNoArgumentsError, KvInterfaceEvalMouseLoc}, // mouseLoc
    {133, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<133>}, // mouseChar
    {143, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<143>}, // mouseText
    {134, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<134>}, // mouseCharChunk
    {135, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<135>}, // mouseChunk
    {140, kString, kPlain, kNoArgumentsError, KvInterfaceEvalPointFunction<140>}, // mouseLine
    {138, kString, kPlain, kNoArgumentsError, KvInterfaceEvalMouseControl}, // mouseControl
    {142, kString, kPlain, kNoArgumentsError, KvInterfaceEvalMouseStack}, // mouseStack
    {136, kBoolean, kPlain, kNoArgumentsError, KvInterfaceEvalMouseClick}, // mouseClick
    {137, kColor, kPlain, kNoArgumentsError, KvInterfaceEvalMouseColor}, // mouseColor
    {83, kString, kPlain, kNoArgumentsError, KvInterfaceEvalFoundText}, // foundText
    {79, kString, kPlain, kNoArgumentsError, KvInterfaceEvalFoundChunk}, // foundChunk
    {81, kString, kPlain, kNoArgumentsError, KvInterfaceEvalFoundLine}, // foundLine
    {82, kString, kPlain, kNoArgumentsError, KvInterfaceEvalFoundLoc}, // foundLoc
    {80, kString, kPlain, kNoArgumentsError, KvInterfaceEvalFoundField}, // foundField
    {195, kString, kPlain, kNoArgumentsError, KvInterfaceEvalSelectedField}, // selectedField
    {196, kString, kPlain, kNoArgumentsError, KvImageEvalSelectedImage}, // selectedImage
    {200, kString, kPlain, kNoArgumentsError, KvInterfaceEvalSelectedObject}, // selectedObject
    {73, kString, kPlain, kNoArgumentsError, KvInterfaceEvalFocusedObject}, // focusedObject
    {146, kString, kPlain, kNoArgumentsError, KvInterfaceEvalMovingControls}, // movingControls
    {58, kString, kPlain, kNoArgumentsError, KvPasteboardEvalDragSource}, // dragSource
    {57, kString, kPlain, kNoArgumentsError, KvPasteboardEvalDragDestination}, // dragDestination
    {61, kString, kPlain, kNoArgumentsError, KvPasteboardEvalDropChunk}, // dropChunk
    {36, kName, kPlain, kNoArgumentsError, KvPasteboardEvalClipboardKind}, // clipboard
    // Keys.
    {205, kName, kPlain, kNoArgumentsError, KvInterfaceEvalShiftKey}, // shiftKey
    {158, kName, kPlain, kNoArgumentsError, KvInterfaceEvalOptionKey}, // optionKey
    {41, kName, kPlain, kNoArgumentsError, KvInterfaceEvalCommandKey}, // commandKey
    {47, kName, kPlain, kNoArgumentsError, KvInterfaceEvalControlKey}, // controlKey
    {21, kName, kPlain, kNoArgumentsError, KvInterfaceEvalCapsLockKey}, // capsLockKey
    {280, kName, kPlain, kNoArgumentsError, KvInterfaceEvalEventShiftKey}, // eventShiftKey
    {279, kName, kPlain, kNoArgumentsError, KvInterfaceEvalEventOptionKey}, // eventOptionKey
    {277, kName, kPlain, kNoArgumentsError, KvInterfaceEvalEventCommandKey}, // eventCommandKey
    {278, kName, kPlain, kNoArgumentsError, KvInterfaceEvalEventControlKey}, // eventControlKey
    {276, kName, kPlain, kNoArgumentsError, KvInterfaceEvalEventCapsLockKey}, // eventCapsLockKey
    {104, kString, kPlain, kNoArgumentsError, KvInterfaceEvalKeysDown}, // keysDown
    // Screen and windows.
    {184, kInteger, kPlain, kNoArgumentsError, KvInterfaceEvalScreenDepth}, // screenDepth
    {183, kReal, kPlain, kNoArgumentsError, KvInterfaceEvalScreenColors}, // screenColors
    {185, kString, kPlain, kNoArgumentsError, KvInterfaceEvalScreenLoc}, // screenLoc
    {186, kString, kPlain, kNoArgumentsError, KvInterfaceEvalScreenName}, // screenName
    {189, kString, kPlain, kNoArgumentsError, KvLegacyEvalScreenType}, // screenType
    {190, kString, kPlain, kNoArgumentsError, KvLegacyEvalScreenVendor}, // screenVendor
    {39, kString, kPlain, kNoArgumentsError, KvInterfaceEvalColorNames}, // colorNames
    {213, kString, kPlain, kNoArgumentsError, KvInterfaceEvalStacks}, // stacks
    {157, kString, kPlain, kNoArgumentsError, KvInterfaceEvalOpenStacks}, // openStacks
    {117, kString, kPlain, kNoArgumentsError, KvInterfaceEvalMainStacks}, // mainStacks
    {255, kInteger, kPlain, kNoArgumentsError, KvInterfaceEvalWaitDepth}, // waitDepth
    {165, kString, kPlain, kNoArgumentsError, KvEngineEvalPendingMessages},  // pendingMessages
    // Engine and script.
    {254, kString, kPlain, kNoArgumentsError, KvEngineEvalVersion},  // version
    {18, kInteger, kPlain, kNoArgumentsError, KvEngineEvalBuildNumber},  // buildNumber
    {166, kString, kPlain, kNoArgumentsError, KvEngineEvalPlatform},  // platform
    {63, kName, kPlain, kNoArgumentsError, KvEngineEvalEnvironment},     // environment
    {116, kString, kPlain, kNoArgumentsError, KvEngineEvalMachine},  // machine
    {170, kString, kPlain, kNoArgumentsError, KvEngineEvalProcessor},  // processor
    {218, kString, kPlain, kNoArgumentsError, KvEngineEvalSystemVersion},  // systemVersion
    {43, kString, kPlain, kNoArgumentsError, KvEngineEvalCommandNames},   // commandNames
    {85, kString, kPlain, kNoArgumentsError, KvEngineEvalFunctionNames},   // functionNames
    {171, kString, kPlain, kNoArgumentsError, KvEngineEvalPropertyNames},  // propertyNames
    {46, kString, kPlain, kNoArgumentsError, KvEngineEvalConstantNames},   // constantNames
    {90, kString, kPlain, kNoArgumentsError, KvEngineEvalGlobalNames},   // globalNames
    {111, kString, kPlain, kNoArgumentsError, KvEngineEvalLocalNames},  // localNames
    {253, kString, kPlain, kNoArgumentsError, KvEngineEvalVariableNames},  // variableNames
    {163, kString, kPlain, kNoArgumentsError, KvEngineEvalParams},  // params
    {164, kInteger, kPlain, kNoArgumentsError, KvEngineEvalParamCount}, // paramCount
    {124, kString, kBareWord, 242, KvEngineEvalMe},             // me
    {180, kValue, kPlain, kNoArgumentsError, KvEngineEvalResult},   // result
    {217, kUnsigned, kPlain, kNoArgumentsError, KvEngineEvalSysError}, // sysError
    {98, kBoolean, kPlain, kNoArgumentsError, KvEngineEvalInterrupt},  // interrupt
    {4, kString, kPlain, kNoArgumentsError, KvEngineEvalAlternateLanguages}, // alternateLanguages
    {126, kString, kPlain, kNoArgumentsError, KvLegacyEvalMenuButton},  // menuButton
    {127, kString, kPlain, kNoArgumentsError, KvLegacyEvalMenus},  // menus
    {93, kInteger, kPlain, kNoArgumentsError, KvLegacyEvalHeapSpace}, // heapSpace
    {214, kInteger, kPlain, kNoArgumentsError, KvLegacyEvalStackSpace}, // stackSpace
    // Dates and times.
    {192, kReal, kPlain, kNoArgumentsError, KvDateTimeEvalSeconds},      // seconds
    {129, kReal, kPlain, kNoArgumentsError, KvDateTimeEvalMilliseconds}, // milliseconds
    {237, kReal, kPlain, kNoArgumentsError, KvDateTimeEvalTicks},        // ticks
    {50, kString, kPlain, kNoArgumentsError, KvDateTimeEvalDate},   // date
    {238, kString, kPlain, kNoArgumentsError, KvDateTimeEvalTime},  // time
    {51, kString, kPlain, kNoArgumentsError, KvDateTimeEvalDateFormat},   // dateFormat
    {131, kString, kPlain, kNoArgumentsError, KvDateTimeEvalMonthNames},  // monthNames
    {256, kString, kPlain, kNoArgumentsError, KvDateTimeEvalWeekdayNames},  // weekdayNames
    // Files, processes and network.
    {55, kReal, kPlain, kNoArgumentsError, KvFilesEvalDiskSpace},     // diskSpace
    {59, kString, kOptionalArgument, 91, KvFilesEvalDriverNames},       // driverNames
    {60, kString, kOptionalArgument, 92, KvFilesEvalDrives},       // drives
    {153, kString, kPlain, kNoArgumentsError, KvFilesEvalOpenFiles},  // openFiles
    {154, kString, kPlain, kNoArgumentsError, KvFilesEvalOpenProcesses},  // openProcesses
    {155, kString, kPlain, kNoArgumentsError, KvFilesEvalOpenProcessIds},  // openProcessIds
    {156, kString, kPlain, kNoArgumentsError, KvNetworkEvalOpenSockets},  // openSockets
    {169, kInteger, kPlain, kNoArgumentsError, KvFilesEvalProcessId}, // processId
    {221, kString, kPlain, kNoArgumentsError, KvFilesEvalTempName},  // tempName
    {96, kString, kPlain, kNoArgumentsError, KvNetworkEvalHostName},   // hostName
    {56, kString, kPlain, kNoArgumentsError, KvNetworkEvalDnsServers},   // dnsServers
    {20, kString, kPlain, kNoArgumentsError, KvNetworkEvalCachedUrls},   // cachedUrls
    {25, kString, kPlain, kNoArgumentsError, KvSecurityEvalCipherNames},   // cipherNames
    // Multimedia.
    {210, kString, kPlain, kNoArgumentsError, KvMultimediaEvalSound},  // sound
    {145, kString, kPlain, kNoArgumentsError, KvMultimediaEvalMovies},  // movies
    {173, kString, kPlain, kNoArgumentsError, KvMultimediaEvalQtVersion}, // qtVersion
    {176, kString, kPlain, kNoArgumentsError, KvMultimediaEvalRecordCompressionTypes}, // recordCompressionTypes
    {177, kString, kPlain, kNoArgumentsError, KvMultimediaEvalRecordFormats}, // recordFormats
    {178, kInteger, kPlain, kNoArgumentsError, KvMultimediaEvalRecordLoudness}, // recordLoudness
    {172, kString, kPlain, kNoArgumentsError, KvMultimediaEvalQtEffects},  // qtEffects
};

// code, argument, parse error, evaluation error, result, operation
const KvOneArgumentFunctionRow kOneArgument[] = {
    // Math.
    {1, kReal, 3, 3, kReal, KvMathEvalAbs},
    {2, kReal, 5, 6, kReal, KvMathEvalAcos},
    {7, kReal, 18, 26, kReal, KvMathEvalAsin},
    {8, kReal, 23, 34, kReal, KvMathEvalAtan},
    {23, kReal, 554, 861, kReal, KvMathEvalCeil},
    {49, kReal, 64, 129, kReal, KvMathEvalCos},
    {65, kReal, 120, 195, kReal, KvMathEvalExp},
    {66, kReal, 100, 184, kReal, KvMathEvalExp1},
    {68, kReal, 101, 186, kReal, KvMathEvalExp2},
    {67, kReal, 99, 182, kReal, KvMathEvalExp10},
    {72, kReal, 553, 860, kReal, KvMathEvalFloor},
    {108, kReal, 215, 286, kReal, KvMathEvalLn},
    {109, kReal, 214, 284, kReal, KvMathEvalLn1},
    {113, kReal, 225, 293, kReal, KvMathEvalLog2},
    {112, kReal, 224, 291, kReal, KvMathEvalLog10},
    {175, kReal, 304, 469, kReal, KvMathEvalRandom},
    {207, kReal, 382, 548, kReal, KvMathEvalSin},
    {212, kReal, 387, 554, kReal, KvMathEvalSqrt},
    {219, kReal, 415, 588, kReal, KvMathEvalTan},
    {245, kReal, 424, 602, kReal, KvMathEvalTrunc},
    // Strings.
    {148, kUnsigned, 257, 341, kValue, KvStringsEvalNumToChar},  // numToChar: string, or data in unicode mode
    {149, kUnsigned, 257, 341, kString, KvStringsEvalNumToNativeChar},  // numToNativeChar
    {150, kUnsigned, 257, 341, kString, KvStringsEvalNumToCodePoint},  // numToCodepoint
    {151, kInteger, 474, 668, kData, KvStringsEvalNumToByte},  // numToByte
    {24, kValue, 31, 59, kValue, KvStringsEvalCharToNum},  // charToNum: a number or empty
    {147, kString, 31, 59, kUnsigned, KvStringsEvalNativeCharToNum},  // nativeCharToNum
    {246, kString, 31, 59, kUnsigned, KvStringsEvalCodePointToNum},  // codepointToNum
    {22, kString, 475, 667, kInteger, KvStringsEvalByteToNum},  // byteToNum
    {105, kString, 213, 281, kInteger, KvStringsEvalLength},  // length
    {239, kString, 420, 597, kString, KvStringsEvalToLower},  // toLower
    {240, kString, 422, 599, kString, KvStringsEvalToUpper},  // toUpper
    {128, kString, 244, 310, kString, KvStringsEvalMerge},  // merge
    {15, kString, 552, 844, kString, KvStringsEvalBidiDirection},  // bidiDirection
    // Filters.
    {14, kData, 26, 38, kString, KvFiltersEvalBase64Encode}, // base64Encode
    {13, kString, 25, 37, kData, KvFiltersEvalBase64Decode}, // base64Decode
    {45, kData, 54, 114, kData, KvFiltersEvalCompress},          // compress
    {52, kData, 74, 140, kData, KvFiltersEvalDecompress},          // decompress
    {101, kData, 208, 274, kData, KvFiltersEvalIsoToMac},        // isoToMac
    {115, kData, 227, 296, kData, KvFiltersEvalMacToIso},        // macToIso
    {250, kString, 438, 615, kString, KvFiltersEvalUrlEncode},    // urlEncode
    {249, kString, 437, 614, kString, KvFiltersEvalUrlDecode},    // urlDecode
    // Security.
    {123, kData, 241, 308, kData, KvSecurityEvalMd5Digest},        // md5Digest
    {266, kData, 498, 718, kData, KvSecurityEvalSha1Digest},        // sha1Digest
    {265, kUnsigned, 497, 717, kData, KvSecurityEvalRandomBytes},    // randomBytes
    {62, kString, 96, 180, kString, KvSecurityEvalKvEncrypt},      // kvencrypt
    // Arrays.
    {264, kData, 476, 671, kArray, KvArraysEvalArrayDecodeAsArray}, // arrayDecode
    {243, kArray, 423, 600, kArray, KvArraysEvalTranspose},         // transpose
    {69, kArray, 121, 197, kString, KvArraysEvalExtents},          // extents
    // Engine and legacy.
    {162, kInteger, 266, 381, kValue, KvEngineEvalParam},    // param
    {100, kString, 207, 273, kBoolean, KvLegacyEvalIsNumber}, // isNumber
    {92, kUnsigned, 177, 244, kBoolean, KvLegacyEvalHasMemory}, // hasMemory
    // Interface and text.
    {71, kName, 135, 212, kString, KvInterfaceEvalFlushEvents}, // flushEvents
    {89, kPoint, 149, 225, kPoint, KvInterfaceEvalGlobalLoc}, // globalLoc
    {110, kPoint, 221, 290, kPoint, KvInterfaceEvalLocalLoc}, // localLoc
    {74, kString, 583, 908, kName, KvTextEvalFontLanguage},       // fontLanguage
    {76, kString, 138, 215, kString, KvTextEvalFontSizes},     // fontSizes
    // Files and registry.
    {3, kString, 9, 13, kString, KvFilesEvalAliasReference},         // aliasReference
    {114, kString, 226, 295, kString, KvFilesEvalLongFilePath},    // longFilePath
    {206, kString, 378, 542, kString, KvFilesEvalShortFilePath},    // shortFilePath
    {211, kString, 386, 553, kString, KvFilesEvalSpecialFolderPath},    // specialFolderPath
    {204, kString, 377, 540, kString, KvFilesEvalShell},    // shell
    {261, kString, 376, 537, kString, KvFilesEvalListRegistry}, // listRegistry
    {260, kString, 376, 537, kBoolean, KvFilesEvalDeleteRegistry}, // deleteRegistry
    // Network.
    {94, kName, 180, 247, kString, KvNetworkEvalHostAddress},       // hostAddress
    {160, kName, 271, 247, kString, KvNetworkEvalPeerAddress},      // peerAddress
    {95, kString, 181, 248, kString, KvNetworkEvalHostAddressToName},     // hostAddressToName
    {251, kString, 439, 616, kString, KvNetworkEvalUrlStatus},    // urlStatus
};

// code, parse error, evaluation error, operation
const KvStatsFunctionRow kStats[] = {
    {6, 24, 36, KvMathEvalArithmeticMean},              // average
    {10, 24, 36, KvMathEvalAverageDeviation},           // averageDeviation
    {88, 526, 791, KvMathEvalGeometricMean},            // geometricMean
    {91, 527, 792, KvMathEvalHarmonicMean},             // harmonicMean
    {121, 239, 306, KvMathEvalMax},                     // max
    {125, 243, 309, KvMathEvalMedian},                  // median
    {130, 245, 316, KvMathEvalMin},                     // min
    {167, 528, 793, KvMathEvalPopulationStandardDeviation}, // populationStandardDeviation
    {168, 529, 794, KvMathEvalPopulationVariance},      // populationVariance
    {208, 400, 574, KvMathEvalSampleStandardDeviation}, // standardDeviation
    {209, 530, 795, KvMathEvalSampleVariance},          // variance
    {216, 408, 584, KvMathEvalSum},                     // sum
};

// Both arguments are required, so the last column, the operation for a missing second argument, is
// null in these rows.
constexpr KvTwoArgumentShape kTwo = kKvTwoArgumentShapeTwo;
// The number of arguments picks the operation at run time. Row 215 runs KvMathEvalStatRound for
// one argument and KvMathEvalStatRoundToPrecision for two. A row of this shape needs both columns
// filled, or one of its calls ends in the not-implemented error.
constexpr KvTwoArgumentShape kOneOrTwo = kKvTwoArgumentShapeOneOrTwo;
// Reports a parse failure at the position saved before the arguments were read. The five numeric
// rows use it: a malformed call of row 9 gives error 22 there.
constexpr KvParseErrorPlace kAtFunction = kKvParseErrorAtFunction;
// Reports the failure at the lexer's current token, which may lie past the function's own
// position. The array rows 120 and 275 use it, with errors 238 and 572.
constexpr KvParseErrorPlace kAtToken = kKvParseErrorAtToken;

// code, shape, parse error and its place, first argument and its error,
// second argument and its error, result, operation, operation without the
// second argument
const KvTwoArgumentFunctionRow kTwoArguments[] = {
    {5, kTwo, 10, kAtFunction, kReal, 19, kReal, 18, kReal, KvMathEvalAnnuity, nullptr},
    {44, kTwo, 55, kAtFunction, kReal, 113, kReal, 113, kReal, KvMathEvalCompound, nullptr},
    {9, kTwo, 22, kAtFunction, kReal, 31, kReal, 32, kReal, KvMathEvalAtan2, nullptr},
    {181, kOneOrTwo, 354, kAtFunction, kReal, 469, kReal, 469, kReal, KvMathEvalRoundToPrecision, KvMathEvalRound},
    {215, kOneOrTwo, 354, kAtFunction, kReal, 469, kReal, 469, kReal, KvMathEvalStatRoundToPrecision,
     KvMathEvalStatRound},
    {120, kTwo, 238, kAtToken, kArray, 304, kArray, 304, kArray, KvArraysEvalMatrixMultiply, nullptr}, // matrixMultiply
    {275, kTwo, 572, kAtToken, kArray, 889, kArray, 890, kReal, KvArraysEvalVectorDotProduct, nullptr}, // vectorDotProduct
};

} // namespace

// The first table KvBuiltInFunctionCreate searches. The codes aren't ascending, since the rows
// begin 30, 35, 32, so a lookup can't rely on sorting. Rows built on KvInterfaceEvalPointFunction
// repeat their code as the template argument, as clickChar does with 26, so a changed code has to
// change in both places.
KV_TABLE(kKvArgumentlessFunctions, KvArgumentlessFunctionRow, kArgumentless);
// Searched second. A code should stand in one table only, because a repeat in a later table would
// never be reached. Related rows may share error numbers: listRegistry and deleteRegistry both
// give 376 for a parse failure and 537 for an argument that can't be evaluated.
KV_TABLE(kKvOneArgumentFunctions, KvOneArgumentFunctionRow, kOneArgument);
// Searched third. Each operation receives the whole list as doubles with its count and fills one
// double. average and averageDeviation share parse error 24 and evaluation error 36, while the
// other ten rows have their own pairs.
KV_TABLE(kKvStatsFunctions, KvStatsFunctionRow, kStats);
// Searched last, so a code missing here too gets no node. Nodes may refer to these rows for as
// long as they live, because the arrays have static storage. Row 5 shows why each argument has its
// own error column: a bad first argument gives 19, a bad second one 18.
KV_TABLE(kKvTwoArgumentFunctions, KvTwoArgumentFunctionRow, kTwoArguments);
