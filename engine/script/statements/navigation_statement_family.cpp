/*
 * Maps a statement code to a new, unparsed node of the navigation family. Nine window keywords
 * become one class, KvSubwindowStatement, which gets its stack mode from the constructor. The
 * caller must check for null, which stands for a code outside the family and also for a failed
 * allocation.
 */
#include <new>

#include "engine/objects/stacks/stack.h"
#include "engine/script/statements/navigation_statements.h"
#include "engine/script/statements/statement_families.h"

KvStatementNode *KvNavigationStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeGo:
        return new (std::nothrow) KvGoStatement();
    case kKvStatementCodeToplevel:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModeTopLevel);
    case kKvStatementCodeModeless:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModeModeless);
    case kKvStatementCodePalette:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModePalette);
    case kKvStatementCodeModal:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModeModal);
    case kKvStatementCodeSheet:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModeSheet);
    case kKvStatementCodePulldown:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModePulldown);
    case kKvStatementCodePopup:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModePopup);
    case kKvStatementCodeOption:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModeOption);
    case kKvStatementCodeDrawer:
        return new (std::nothrow) KvSubwindowStatement(kKvStackModeDrawer);
    case kKvStatementCodeHide:
    case kKvStatementCodeShow:
        // Both labels land here, so the comparison recovers which one matched:
        // kKvStatementCodeShow gives true, kKvStatementCodeHide gives false.
        return new (std::nothrow) KvHideShowStatement(code == kKvStatementCodeShow);
    case kKvStatementCodeLock:
    case kKvStatementCodeUnlock:
        // True means lock; kKvStatementCodeUnlock fails the comparison and builds the same node
        // with false.
        return new (std::nothrow) KvLockStatement(code == kKvStatementCodeLock);
    case kKvStatementCodePush:
        return new (std::nothrow) KvPushStatement();
    case kKvStatementCodePop:
        return new (std::nothrow) KvPopStatement();
    case kKvStatementCodeSave:
        return new (std::nothrow) KvSaveStatement();
    case kKvStatementCodeVisual:
        return new (std::nothrow) KvVisualEffectStatement();
    default:
        return nullptr;
    }
}
