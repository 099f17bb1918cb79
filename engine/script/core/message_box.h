// The message box: the script global "msg". Every change of it is shown:
// "msgchanged" goes to the current object (else the default stack); when no
// handler takes it, the text goes to standard output without a user
// interface (a line feed added when it does not end with one), else to the
// system's debug log.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Ties changes of the message-box variable to KvMessageBoxShowText; called
// before statements run (idempotent).
void KvMessageBoxInstall(void);

// Shows the new text; the context (or null) gives the object, handler and
// line of the change.
void KvMessageBoxShowText(KvExecutionContext *context, KvValueRef text);

// While one lives, changes of the message box are reported with this
// context (the statement writing it).
class KvMessageBoxWriter {
public:
    explicit KvMessageBoxWriter(KvExecutionContext &context);
    ~KvMessageBoxWriter();
    KvMessageBoxWriter(const KvMessageBoxWriter &) = delete;
    KvMessageBoxWriter &operator=(const KvMessageBoxWriter &) = delete;

private:
    KvExecutionContext *m_previous;
};
