// The field's property table, chained to the control table.
#include "engine/objects/field.h"
#include "engine/objects/property_table.h"

const KvPropertyTable kKvFieldPropertyTable = {&kKvControlPropertyTable, 0, nullptr};
