/*
 * Defines the shared services pointer, null until an implementation is installed.
 */
#include "engine/core/object_services.h"

KvObjectServices *g_objectServices = nullptr;
