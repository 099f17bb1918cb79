/*
 * Holds the one definition of the argument announcing the socket's descriptor.
 */
#include "browser/page-standin/page_wire.h"

const char kKvPageSocketArgument[] = "-kv-page-socket";
