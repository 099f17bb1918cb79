// Starting the Java virtual machine for the Java bridge. Each player's system
// body defines these: halvex-mac finds the launcher library below JAVA_HOME
// and loads it at run time; a player without Java starts nothing.
#pragma once

#include "foundation/jni_interface.h"

// Starts the virtual machine on the first call that can; true when one
// exists afterwards. Nothing is left pending on failure.
bool KvSJavaVMStart();

// The started machine and its environment, null before a start succeeded.
JavaVM *KvSJavaVMGetMachine();
JNIEnv *KvSJavaVMGetEnvironment();
