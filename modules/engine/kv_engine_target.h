// Where module code acts when it names no object of the script world.
#pragma once

class KvObject;

// The host of the widget whose handler runs, else the current card of the
// default stack (not retained); false with the generic error "no default
// stack" pending when there is none.
bool KvEngineGetDefaultTarget(KvObject *&r_target);
