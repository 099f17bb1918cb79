// halvex-mac's start of the Java virtual machine for the Java bridge.
#pragma once

// Loads and binds the JVM library once (JAVA_HOME, else the system's default
// JDK) and creates the machine; true when a machine exists afterwards.
bool KvMacJavaVMStart();
