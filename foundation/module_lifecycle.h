// The initialiser and finaliser of each foundation module, called by
// KvInitialize and KvFinalize in their fixed orders (foundation_lifecycle.cpp).
// An initialiser returns false when its module cannot start.
#pragma once

bool KvUnicodeModuleInitialize();
void KvUnicodeModuleFinalize();
bool KvValueModuleInitialize();
void KvValueModuleFinalize();
bool KvStringModuleInitialize();
void KvStringModuleFinalize();
bool KvNameModuleInitialize();
void KvNameModuleFinalize();
bool KvErrorModuleInitialize();
void KvErrorModuleFinalize();
bool KvTypeInfoModuleInitialize();
void KvTypeInfoModuleFinalize();
bool KvForeignValueModuleInitialize();
void KvForeignValueModuleFinalize();
bool KvNumberModuleInitialize();
void KvNumberModuleFinalize();
bool KvArrayModuleInitialize();
void KvArrayModuleFinalize();
bool KvListModuleInitialize();
void KvListModuleFinalize();
bool KvSetModuleInitialize();
void KvSetModuleFinalize();
bool KvDataModuleInitialize();
void KvDataModuleFinalize();
bool KvRecordModuleInitialize();
void KvRecordModuleFinalize();
bool KvLocaleModuleInitialize();
void KvLocaleModuleFinalize();
bool KvProperListModuleInitialize();
void KvProperListModuleFinalize();
bool KvStreamModuleInitialize();
void KvStreamModuleFinalize();
bool KvJavaModuleInitialize();
void KvJavaModuleFinalize();
bool KvObjcModuleInitialize();
void KvObjcModuleFinalize();
