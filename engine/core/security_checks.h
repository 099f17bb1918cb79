// The checks a statement makes before it acts in a security category:
// each answers true while the category is allowed; otherwise it adds the
// category's execution error at the statement's line and column (one line,
// nothing else) and answers false, and the caller stops the statement.
#pragma once

#include <cstdint>

bool KvSecurityEnsureDiskAccess(uint16_t line, uint16_t column);
bool KvSecurityEnsureNetworkAccess(uint16_t line, uint16_t column);
bool KvSecurityEnsureProcessAccess(uint16_t line, uint16_t column);
bool KvSecurityEnsurePrintingAccess(uint16_t line, uint16_t column);
bool KvSecurityEnsurePrivacyAccess(uint16_t line, uint16_t column);
bool KvSecurityEnsureApplescriptAccess(uint16_t line, uint16_t column);
bool KvSecurityEnsureDoAlternateAccess(uint16_t line, uint16_t column);
