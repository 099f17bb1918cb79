// The Resource Manager, Memory Manager handles and File Manager fork calls
// halvex-mac's resource services make, as those calls are expected to
// behave, over AppleDouble sidecars (rm_apple_double.h): a file's resource
// fork is entry 2 of its "._" file, its Finder information entry 9. An open
// resource file holds its map in memory and writes it back, when changed,
// as it closes. Everything runs on the engine thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef int16_t OSErr;
typedef int16_t ResFileRefNum;
typedef int16_t ResID;
typedef int16_t ResAttributes;
typedef uint32_t ResType;
typedef int32_t FSIORefNum;
typedef char **Handle;
// A length byte and up to 255 characters.
typedef unsigned char Str255[256];

enum : OSErr {
    kRmNoErr = 0,
    kRmIoErr = -36,
    kRmEofErr = -39,
    kRmFnfErr = -43,
    kRmDupFNErr = -48,
    kRmParamErr = -50,
    kRmWrPermErr = -61,
    kRmMemFullErr = -108,
    kRmResNotFound = -192,
    kRmResFNotFound = -193,
    kRmAddResFailed = -194,
    kRmRmvResFailed = -196,
    kRmMapReadErr = -199,
    kRmErrFSForkExists = -1421,
};

enum : int8_t { fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };
enum : uint16_t { fsFromStart = 1 };

// A file that exists, by its path.
struct FSRef {
    std::string path;
};

struct HFSUniStr255 {
    uint16_t length;
    uint16_t unicode[255];
};

// Finder information: the file's type and creator first.
struct FileInfo {
    uint32_t fileType;
    uint32_t fileCreator;
};

// False when nothing is at the path.
bool FSPathMakeRef(const char *path, FSRef *r_ref);
// The file's type and creator from its sidecar; an error when it has none.
OSErr FSGetFinderInfo(const FSRef *ref, FileInfo *r_info);

// Resource files. An open file becomes the current one.
ResFileRefNum FSOpenResFile(const FSRef *ref, int8_t permission);
// Makes an empty resource map for the file with the Finder information;
// dupFNErr when it has a fork already.
void FSCreateResFile(const FSRef *ref, const FileInfo *info);
void CloseResFile(ResFileRefNum file);
OSErr ResError(void);
ResFileRefNum CurResFile(void);
void UseResFile(ResFileRefNum file);
void SetResLoad(bool load);

// Resources of the current file.
int16_t Count1Types(void);
void Get1IndType(ResType *r_type, int16_t index);
int16_t Count1Resources(ResType type);
Handle Get1IndResource(ResType type, int16_t index);
Handle Get1Resource(ResType type, ResID id);
Handle Get1NamedResource(ResType type, const unsigned char *name);
ResID Unique1ID(ResType type);
void GetResInfo(Handle resource, ResID *r_id, ResType *r_type, unsigned char *r_name);
ResAttributes GetResAttrs(Handle resource);
void SetResAttrs(Handle resource, ResAttributes attributes);
long GetMaxResourceSize(Handle resource);
// The new resource has the changed attribute alone.
void AddResource(Handle data, ResType type, ResID id, const unsigned char *name);
void RemoveResource(Handle resource);
void DetachResource(Handle resource);

// Handles.
Handle NewHandle(long size);
void DisposeHandle(Handle handle);
long GetHandleSize(Handle handle);

// The resource fork as bytes.
OSErr FSGetResourceForkName(HFSUniStr255 *r_name);
OSErr FSCreateResourceFork(const FSRef *ref, uint16_t nameLength, const uint16_t *name);
OSErr FSOpenFork(const FSRef *ref, uint16_t nameLength, const uint16_t *name, int8_t permission,
                 FSIORefNum *r_fork);
OSErr FSGetForkSize(FSIORefNum fork, int64_t *r_size);
OSErr FSSetForkSize(FSIORefNum fork, uint16_t mode, int64_t size);
OSErr FSReadFork(FSIORefNum fork, uint16_t mode, int64_t offset, uint32_t count, void *r_buffer, uint32_t *r_actual);
OSErr FSWriteFork(FSIORefNum fork, uint16_t mode, int64_t offset, uint32_t count, const void *buffer,
                  uint32_t *r_actual);
OSErr FSCloseFork(FSIORefNum fork);
