// Uniform type identifiers as the stand-in knows them: a table of the
// identifiers the player exchanges with their tags (MIME type, pasteboard
// type, OSType, file name extension), and dynamic identifiers ("dyn.") for
// any other tag, which give their tag back.
#pragma once

#include <string>

extern const char *const kKvStandinTagClassMimeType;
extern const char *const kKvStandinTagClassPboardType;
extern const char *const kKvStandinTagClassOSType;
extern const char *const kKvStandinTagClassFilenameExtension;
extern const char *const kKvStandinTypeData;

// The identifier of a tag: the table's, else a dynamic one; empty for an
// unknown tag class or an empty tag.
std::string KvStandinTypeIdentifierForTag(const std::string &tagClass, const std::string &tag,
                                          const std::string &conformingTo);
// The identifier's tag of the class; empty when it has none.
std::string KvStandinTypePreferredTag(const std::string &identifier, const std::string &tagClass);
