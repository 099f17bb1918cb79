// Start-up and shut-down steps of the shared system layer's pieces, run in
// order by KvSInitialize and KvSFinalize.
#pragma once

namespace kv_system_shared {

void CommandLineClear();
bool FileErrorTypesCreate();
void FileErrorTypesRelease();
void StandardStreamsClear();
void StandardStreamsRelease();
bool StreamErrorTypesCreate();
void StreamErrorTypesRelease();
bool LibraryTypeInfoCreate();
void LibraryTypeInfoRelease();

} // namespace kv_system_shared
