// The engine-wide settings of files, folders and processes and of the
// network: the current and special folders, file types, the stack file
// version, the umask, the shell, proxies, headers, the socket time-out and
// the default network interface. Row functions of the engine-wide table.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"

class KvExecutionContext;

// Errors of these settings.
enum : uint16_t {
    kKvFileSettingsErrorBadInterface = 742,
};

// Whether the text holds a dotted IPv4 address.
bool KvNetworkTextHasIPv4Address(KvStringRef text);

namespace KvFileSettings {
void getDefaultFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDefaultFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void getEngineFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void getHomeFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDocumentsFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDesktopFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void getTemporaryFolder(KvExecutionContext &, const KvPropertyTarget &, void *);
void getStackFileVersion(KvExecutionContext &, const KvPropertyTarget &, void *);
void setStackFileVersion(KvExecutionContext &, const KvPropertyTarget &, void *);
void getUmask(KvExecutionContext &, const KvPropertyTarget &, void *);
void setUmask(KvExecutionContext &, const KvPropertyTarget &, void *);
void getFtpProxy(KvExecutionContext &, const KvPropertyTarget &, void *);
void setFtpProxy(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSocketTimeoutInterval(KvExecutionContext &, const KvPropertyTarget &, void *);
void setSocketTimeoutInterval(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDefaultNetworkInterface(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDefaultNetworkInterface(KvExecutionContext &, const KvPropertyTarget &, void *);
void getUrlResponse(KvExecutionContext &, const KvPropertyTarget &, void *);
void getNetworkInterfaces(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvFileSettings
