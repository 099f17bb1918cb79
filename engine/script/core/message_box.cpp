/*
 * Reports each change of the message-box variable, first as a message to an object and, if no
 * handler there takes it, as plain text. The change callback has no context argument, so it takes
 * the one the innermost live KvMessageBoxWriter left in s_writer, else the top of the execution
 * context stack, else none. KvMessageBoxInstall must have set that callback before a change can
 * arrive here.
 */
#include "engine/script/core/message_box.h"

#include <cstdio>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/message_routine.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// The statement writing the message box, when one is.
KvExecutionContext *s_writer = nullptr;

void ShowChangedText(KvValueRef text) {
    KvExecutionContext *context = s_writer;
    // With an empty stack the context stays null, which KvMessageBoxShowText accepts.
    if (context == nullptr && g_executionContextStackDepth > 0)
        context = g_executionContextStack[g_executionContextStackDepth - 1];
    KvMessageBoxShowText(context, text);
}

// A line feed is added when the text does not end with one.
void WriteToStandardOutput(KvStringRef text) {
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUTF8(text, bytes, count))
        return;
    // The count is tested first because an empty text has no last byte; such a text prints as a
    // lone line feed.
    bool endsLine = count > 0 && bytes[count - 1] == '\n';
    if (g_stdoutHandle != nullptr) {
        KvIoHandleWrite(bytes, 1, count, g_stdoutHandle);
        if (!endsLine)
            KvIoHandleWrite("\n", 1, 1, g_stdoutHandle);
        KvIoHandleFlush(g_stdoutHandle);
    } else {
        fwrite(bytes, 1, count, stdout);
        if (!endsLine)
            fputc('\n', stdout);
        fflush(stdout);
    }
    // The converted bytes belong to this function, so both output branches must come through here.
    KvMemoryDeallocate(bytes);
}

// Handled by a script: the text shows nowhere else.
bool SentToScript(KvExecutionContext *context) {
    KvObject *receiver = context != nullptr ? context->object : nullptr;
    if (receiver == nullptr)
        receiver = KvObjectHandleGet(g_defaultStack);
    if (receiver == nullptr || g_msgchangedName == nullptr)
        return false;

    KvNameRef handlerName = context != nullptr && context->handler != nullptr ? context->handler->getName() : nullptr;
    KvAutoString lineText;
    // Without a context the line is reported as 0 and the handler name as empty, so a handler
    // still gets two parameters.
    if (!KvFormatUnsigned(context != nullptr ? context->line : 0, lineText.OutRef()))
        return false;
    KvValueRef values[2] = {handlerName != nullptr ? handlerName : kKvEmptyName, lineText.Get()};
    KvMessageParameter *parameters = KvMessageParameterListMake(values, 2);
    if (parameters == nullptr)
        return false;

    // The lock is lifted just for this send and then put back, so a change the handler makes to it
    // does not last.
    bool savedLock = g_lockMessages;
    g_lockMessages = false;
    KvEngineStatus status;
    if (context != nullptr) {
        KvExecutionContextStackEntry entry(*context);
        status = receiver->message(g_msgchangedName, parameters);
    } else {
        status = receiver->message(g_msgchangedName, parameters);
    }
    g_lockMessages = savedLock;
    KvMessageParameterListFree(parameters);
    // Any other status, an error included, counts as taken and keeps the text from being shown
    // again.
    return status != kKvEngineStatusPass && status != kKvEngineStatusNotHandled &&
           status != kKvEngineStatusNoSuchHandler;
}

} // namespace

void KvMessageBoxInstall(void) {
    g_messageBoxChanged = ShowChangedText;
}

void KvMessageBoxShowText(KvExecutionContext *context, KvValueRef text) {
    if (SentToScript(context))
        return;
    KvAutoString string;
    // Stands in as the converter when the change has no context of its own.
    KvExecutionContext defaults{};
    KvExecutionContextInit(defaults, nullptr, nullptr, nullptr);
    KvExecutionContext &converter = context != nullptr ? *context : defaults;
    if (!converter.coerceToString(text != nullptr ? text : kKvEmptyString, string.OutRef()))
        return;
    if (g_noUi)
        WriteToStandardOutput(string);
    else if (g_systemInterface != nullptr)
        g_systemInterface->debugLog(string);
}

// Writers nest: each keeps the one before it and puts it back, so they must end in reverse order,
// and the context must outlive its writer.
KvMessageBoxWriter::KvMessageBoxWriter(KvExecutionContext &context) : m_previous(s_writer) {
    s_writer = &context;
}

KvMessageBoxWriter::~KvMessageBoxWriter() {
    s_writer = m_previous;
}
