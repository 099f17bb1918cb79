// Resolving typeinfos to their structural form, the conformance test between
// two types, and the default value of a type.
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_set.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/typeinfo_internal.h"

namespace {

// The next typeinfo of a foreign or custom base chain, or null at its end.
KvTypeInfoRef NextInBaseChain(KvTypeInfoRef link, KvTypeInfoKind kind) {
    // Bases may be given as named typeinfos, so the binding is opened before the kind is checked.
    // An unbound name ends the chain quietly; no error is thrown.
    if (KvTypeInfoIsNamed(link)) {
        link = link->named.binding;
        if (link == nullptr)
            return nullptr;
    }
    if (KvTypeInfoGetKind(link) != kind)
        return nullptr;
    KvTypeInfoRef base = kind == kKvTypeInfoKindForeign ? link->foreign.descriptor.baseType : link->custom.base;
    // The base is returned as it was stored, often still a named typeinfo, because callers compare
    // it by address with a target's name. The null type stands for "no base".
    return base == kKvNullTypeInfo ? nullptr : base;
}

// Notices when a walk through bindings comes back to a typeinfo it has
// passed: the saved typeinfo moves ahead in doubling strides.
class CycleGuard {
public:
    explicit CycleGuard(KvTypeInfoRef start) : m_saved(start) {}

    // Called after each step of the walk.
    bool Repeats(KvTypeInfoRef link) {
        // The saved typeinfo moves on calls 1, 3, 7, 15 and so on. A loop that doesn't include the
        // start is still caught: sooner or later the saved typeinfo lies inside the loop and the
        // stride is at least the loop's length, so the walk meets it again.
        if (link == m_saved)
            return true;
        if (++m_steps == m_stride) {
            m_saved = link;
            m_stride *= 2;
            m_steps = 0;
        }
        return false;
    }

private:
    KvTypeInfoRef m_saved;
    uint32_t m_stride = 1;
    uint32_t m_steps = 0;
};

// Tests addresses only. If the start has named base B, and B is bound to a typeinfo with named
// base A, the links compared are the start, B, then A. A loop that never meets the target answers
// false.
bool BaseChainReaches(KvTypeInfoRef start, KvTypeInfoKind kind, KvTypeInfoRef target) {
    if (start == target)
        return true;
    CycleGuard guard(start);
    for (KvTypeInfoRef link = NextInBaseChain(start, kind); link != nullptr; link = NextInBaseChain(link, kind)) {
        if (link == target)
            return true;
        if (guard.Repeats(link))
            return false;
    }
    return false;
}

// Reads the foreign member of the union, so the argument must be a foreign typeinfo itself, not a
// name bound to one.
KvTypeInfoRef BridgeOf(KvTypeInfoRef foreign) { return foreign->foreign.descriptor.bridgeType; }

// Handler signatures can name each other through bindings; comparing them
// stops at this depth instead of recursing without end.
constexpr uint32_t kDeepestHandlerComparison = 64;
// Counts the handler comparisons now in progress. Sixty-four may be nested; the next one answers
// false, so signatures nested deeper than that do not conform.
uint32_t g_handlerComparisonDepth = 0;

// Indexes both parameter arrays by the source's count, so HandlerConforms must have found the
// counts equal first. A mode that is neither In nor Out goes through both type tests and needs
// conformance in both directions.
bool CompareHandlers(KvTypeInfoRef source, KvTypeInfoRef target) {
    if (!KvTypeInfoConforms(source->handler.returnType, target->handler.returnType))
        return false;
    for (uint32_t i = 0; i < source->handler.parameterCount; i++) {
        const KvHandlerTypeInfoParameter &s = source->handler.parameters[i];
        const KvHandlerTypeInfoParameter &t = target->handler.parameters[i];
        if (s.mode != t.mode)
            return false;
        if (s.mode != kKvHandlerTypeInfoParameterModeOut && !KvTypeInfoConforms(s.type, t.type))
            return false;
        if (s.mode != kKvHandlerTypeInfoParameterModeIn && !KvTypeInfoConforms(t.type, s.type))
            return false;
    }
    return true;
}

bool HandlerConforms(KvTypeInfoRef source, KvTypeInfoRef target) {
    if (!KvTypeInfoIsHandler(target) || source->handler.parameterCount != target->handler.parameterCount)
        return false;
    if (g_handlerComparisonDepth >= kDeepestHandlerComparison)
        return false;
    // CompareHandlers comes back here through KvTypeInfoConforms when a signature contains
    // handlers. Its result is kept in a local so that each way out of it passes the decrement.
    g_handlerComparisonDepth += 1;
    bool conforms = CompareHandlers(source, target);
    g_handlerComparisonDepth -= 1;
    return conforms;
}

// The shared empty set: the set module hands it out for an empty index list
// and keeps its own reference for the whole run.
KvValueRef SharedEmptySet() {
    KvSetRef set;
    if (!KvSetCreateWithIndices(nullptr, 0, set))
        return nullptr;
    // Drops the reference gained from the create call, so the caller gets a borrowed set, just as
    // KvTypeInfoGetDefault hands out its constants without retaining them.
    KvValueRelease(set);
    return set;
}

} // namespace

// Follows aliases fully but a name only one level, so the resulting type may itself be an alias or
// a name. The name is kept beside the type because conformance is decided mostly by name.
bool KvTypeInfoResolve(KvTypeInfoRef typeinfo, KvResolvedTypeInfo &r_resolved) {
    while (KvTypeInfoIsAlias(typeinfo))
        typeinfo = typeinfo->alias.target;
    if (KvTypeInfoIsNamed(typeinfo)) {
        if (typeinfo->named.binding == nullptr)
            return KvErrorThrowGeneric(KvSTR("Can't resolve typeinfo: not bound"));
        r_resolved.optional = false;
        r_resolved.named = typeinfo;
        r_resolved.type = typeinfo->named.binding;
        return true;
    }
    if (KvTypeInfoIsOptional(typeinfo)) {
        if (!KvTypeInfoResolve(typeinfo->optional.base, r_resolved))
            return false;
        // Set after the recursive call, which writes false for a base that is not optional.
        r_resolved.optional = true;
        return true;
    }
    r_resolved.optional = false;
    r_resolved.named = nullptr;
    r_resolved.type = typeinfo;
    return true;
}

// Identical typeinfos conform without being resolved, so even an unbound name conforms to itself.
// Otherwise an unbound name on either side throws an error and answers false.
bool KvTypeInfoConforms(KvTypeInfoRef source, KvTypeInfoRef target) {
    if (source == target)
        return true;
    KvResolvedTypeInfo resolvedSource;
    KvResolvedTypeInfo resolvedTarget;
    if (!KvTypeInfoResolve(source, resolvedSource) || !KvTypeInfoResolve(target, resolvedTarget))
        return false;
    return KvResolvedTypeInfoConforms(resolvedSource, resolvedTarget);
}

bool KvResolvedTypeInfoConforms(const KvResolvedTypeInfo &source, const KvResolvedTypeInfo &target) {
    // Unnamed types all carry a null name; without the null check any two of them would match
    // here.
    if (source.named != nullptr && source.named == target.named)
        return true;
    // Must come before the test for the any type: the null type conforms to any only when the
    // target is optional.
    if (source.named == kKvNullTypeInfo)
        return target.optional;
    if (target.named == kKvAnyTypeInfo)
        return true;

    // Bridging works in both directions. If foreign types F and G both bridge to the string type,
    // F conforms to G, F conforms to string, and string conforms to F through the target branch
    // below.
    if (KvTypeInfoIsForeign(source.type)) {
        KvTypeInfoRef bridge = BridgeOf(source.type);
        if (KvTypeInfoIsForeign(target.type) && bridge != kKvNullTypeInfo && bridge == BridgeOf(target.type))
            return true;
        if (bridge != kKvNullTypeInfo && bridge == target.named)
            return true;
        // Base chains are matched against the target's name, so an unnamed target can't be
        // reached.
        return target.named != nullptr && BaseChainReaches(source.type, kKvTypeInfoKindForeign, target.named);
    }
    if (KvTypeInfoIsForeign(target.type)) {
        KvTypeInfoRef bridge = BridgeOf(target.type);
        return bridge != kKvNullTypeInfo && bridge == source.named;
    }
    // Fields are never compared: a record conforms through the identity, name and any tests above,
    // or not at all.
    if (KvTypeInfoIsRecord(source.type))
        return false;
    if (KvTypeInfoIsCustom(source.type))
        return target.named != nullptr && BaseChainReaches(source.type, kKvTypeInfoKindCustom, target.named);
    if (KvTypeInfoIsHandler(source.type))
        return HandlerConforms(source.type, target.type);
    return false;
}

// Returns a borrowed value, or nullptr where there is no default: records, handlers, errors,
// custom and foreign types, the any type, unbound names and loops. That differs from kKvNull,
// which is the real default of optionals and the null type. An alias of the number type passes
// through the alias and the name to reach kKvZero.
KvValueRef KvTypeInfoGetDefault(KvTypeInfoRef typeinfo) {
    // Aliases and bindings can lead back to where they started.
    CycleGuard guard(typeinfo);
    for (;;) {
        switch (KvTypeInfoGetKind(typeinfo)) {
        case kKvTypeInfoKindNull:
        case kKvTypeInfoKindOptional:
            return kKvNull;
        case kKvTypeInfoKindBoolean:
            return kKvFalse;
        case kKvTypeInfoKindNumber:
            return kKvZero;
        case kKvTypeInfoKindName:
            return kKvEmptyName;
        case kKvTypeInfoKindString:
            return kKvEmptyString;
        case kKvTypeInfoKindData:
            return kKvEmptyData;
        case kKvTypeInfoKindArray:
            return kKvEmptyArray;
        case kKvTypeInfoKindList:
            return kKvEmptyList;
        case kKvTypeInfoKindSet:
            return SharedEmptySet();
        case kKvTypeInfoKindProperList:
            return kKvEmptyProperList;
        case kKvTypeInfoKindAlias:
            typeinfo = typeinfo->alias.target;
            if (guard.Repeats(typeinfo))
                return nullptr;
            break;
        case kKvTypeInfoKindNamed:
            if (typeinfo->named.binding == nullptr)
                return nullptr;
            typeinfo = typeinfo->named.binding;
            // Say name N is bound to alias A, whose target is N. From N the walk goes A, N, A, and
            // the third step meets the saved A.
            if (guard.Repeats(typeinfo))
                return nullptr;
            break;
        default:
            return nullptr;
        }
    }
}
