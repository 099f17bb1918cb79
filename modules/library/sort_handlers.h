// The sort handlers: stable sorts of lists by the elements' own order, as
// text, bytes or numbers, or by a comparison handler.
#pragma once

#include "foundation/kv_base.h"

// The workers, bound by no module: ascending unless descending is set.
KV_API void KvSortExecSortList(KvProperListRef &x_target, bool pDescending);
KV_API void KvSortExecSortListText(KvProperListRef &x_target, bool pDescending);
KV_API void KvSortExecSortListBinary(KvProperListRef &x_target, bool pDescending);
KV_API void KvSortExecSortListNumeric(KvProperListRef &x_target, bool pDescending);

KV_API void KvSortExecSortListAscending(KvProperListRef &x_target);
KV_API void KvSortExecSortListDescending(KvProperListRef &x_target);
KV_API void KvSortExecSortListAscendingText(KvProperListRef &x_target);
KV_API void KvSortExecSortListAscendingBinary(KvProperListRef &x_target);
KV_API void KvSortExecSortListAscendingNumeric(KvProperListRef &x_target);
KV_API void KvSortExecSortListDescendingText(KvProperListRef &x_target);
KV_API void KvSortExecSortListDescendingBinary(KvProperListRef &x_target);
KV_API void KvSortExecSortListDescendingNumeric(KvProperListRef &x_target);
// Every pair compares equal: the list keeps its order.
KV_API void KvSortExecSortListAscendingDateTime(KvProperListRef &x_target);
KV_API void KvSortExecSortListDescendingDateTime(KvProperListRef &x_target);
// Ascending by the handler's number for each pair (read as an integer;
// anything else is equal). A failing handler leaves its error pending and
// the target unchanged.
KV_API void KvSortExecSortListUsingHandler(KvProperListRef &x_target, KvHandlerRef pHandler);
