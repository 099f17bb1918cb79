/*
 * Binds each security category to its execution error and sends every check through one shared
 * test of the g_securityDisabled bit mask. A set bit means the category is refused; the mask is
 * only read here, so a change to it takes effect at the next check.
 */
#include "engine/core/security_checks.h"

#include "engine/core/system_globals.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"

namespace {

bool Ensure(uint32_t category, uint16_t code, uint16_t line, uint16_t column) {
    if ((g_securityDisabled & category) == 0)
        return true;
    // Without an error list the refusal is still returned, only unrecorded, so callers must go by
    // the result and not by the list.
    if (g_executionErrors != nullptr)
        g_executionErrors->add(code, line, column);
    return false;
}

} // namespace

bool KvSecurityEnsureDiskAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityDisk, kKvScriptErrorDiskDisabled, line, column);
}

bool KvSecurityEnsureNetworkAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityNetwork, kKvScriptErrorNetworkDisabled, line, column);
}

bool KvSecurityEnsureProcessAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityProcess, kKvScriptErrorProcessDisabled, line, column);
}

bool KvSecurityEnsurePrintingAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityPrinting, kKvScriptErrorPrintingDisabled, line, column);
}

bool KvSecurityEnsurePrivacyAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityPrivacy, kKvScriptErrorPrivacyDisabled, line, column);
}

bool KvSecurityEnsureApplescriptAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityApplescript, kKvScriptErrorApplescriptDisabled, line, column);
}

bool KvSecurityEnsureDoAlternateAccess(uint16_t line, uint16_t column) {
    return Ensure(kKvSecurityDoAlternate, kKvScriptErrorDoAlternateDisabled, line, column);
}
