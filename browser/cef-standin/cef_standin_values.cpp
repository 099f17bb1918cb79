// Lists, dictionaries and process messages of the stand-in.
#include <memory>
#include <utility>

#include "browser/cef-standin/cef_ref_counting.h"
#include "browser/cef-standin/cef_standin_export.h"
#include "browser/cef-standin/cef_standin_values.h"

namespace {

// One entry of a list or dictionary. Only the field that type names has a meaning; the others stay
// at their defaults. Nested lists and dictionaries are held by reference, so copying a Value
// shares them.
struct Value {
    cef_value_type_t type = VTYPE_NULL;
    bool boolean = false;
    int integer = 0;
    double number = 0;
    CefString text;
    CefRefPtr<CefListValue> list;
    CefRefPtr<CefDictionaryValue> dictionary;
};

// A getter answers only when the slot has exactly its type and converts nothing: a slot set to the
// integer 3 reads as 0 through GetDouble. A wrong type or an index past the end gives false, 0, an
// empty string or null.
class StandinList final : public CefListValue {
    KV_CEF_REFCOUNTING(StandinList)
public:
    size_t GetSize() override { return m_values.size(); }
    bool SetSize(size_t size) override {
        // The limit itself is a valid size, which agrees with Set: the largest index it takes is
        // one less.
        if (size > kKvCefStandinMaxValues)
            return false;
        // Growing adds null slots; shrinking drops the last ones and the references they hold.
        m_values.resize(size);
        return true;
    }
    // An index past the end is VTYPE_INVALID, which tells it from a slot that exists and holds
    // null.
    cef_value_type_t GetType(size_t index) override { return index < m_values.size() ? m_values[index].type : VTYPE_INVALID; }
    bool GetBool(size_t index) override { return At(index, VTYPE_BOOL) ? m_values[index].boolean : false; }
    int GetInt(size_t index) override { return At(index, VTYPE_INT) ? m_values[index].integer : 0; }
    double GetDouble(size_t index) override { return At(index, VTYPE_DOUBLE) ? m_values[index].number : 0; }
    CefString GetString(size_t index) override { return At(index, VTYPE_STRING) ? m_values[index].text : CefString(); }
    CefRefPtr<CefListValue> GetList(size_t index) override {
        return At(index, VTYPE_LIST) ? m_values[index].list : nullptr;
    }
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override {
        return At(index, VTYPE_DICTIONARY) ? m_values[index].dictionary : nullptr;
    }
    bool SetBool(size_t index, bool value) override { return Set(index, VTYPE_BOOL, [&](Value &v) { v.boolean = value; }); }
    bool SetInt(size_t index, int value) override { return Set(index, VTYPE_INT, [&](Value &v) { v.integer = value; }); }
    bool SetDouble(size_t index, double value) override {
        return Set(index, VTYPE_DOUBLE, [&](Value &v) { v.number = value; });
    }
    bool SetString(size_t index, const CefString &value) override {
        return Set(index, VTYPE_STRING, [&](Value &v) { v.text = value; });
    }
    bool SetList(size_t index, CefRefPtr<CefListValue> value) override {
        // A null reference is refused before the slot is touched, so a slot typed as a list or a
        // dictionary has an object behind it.
        return value && Set(index, VTYPE_LIST, [&](Value &v) { v.list = value; });
    }
    bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) override {
        return value && Set(index, VTYPE_DICTIONARY, [&](Value &v) { v.dictionary = value; });
    }
    bool SetNull(size_t index) override { return Set(index, VTYPE_NULL, [](Value &) {}); }
    // The new list has its own slots, so setting one there leaves this list alone. Lists and
    // dictionaries nested in the slots are shared by both.
    CefRefPtr<CefListValue> Copy() override {
        CefRefPtr<CefListValue> copy(new StandinList());
        static_cast<StandinList *>(copy.get())->m_values = m_values;
        return copy;
    }

private:
    bool At(size_t index, cef_value_type_t type) const { return index < m_values.size() && m_values[index].type == type; }
    // Writing past the end grows the list: setting index 5 of an empty list makes six slots, of
    // which 0 to 4 are null.
    template <class F> bool Set(size_t index, cef_value_type_t type, F fill) {
        // Checked before the resize, so a huge index can neither overflow index + 1 nor ask for a
        // huge allocation.
        if (index >= kKvCefStandinMaxValues)
            return false;
        if (index >= m_values.size())
            m_values.resize(index + 1);
        // Filling a new Value and replacing the whole slot leaves nothing of the former type
        // behind, such as a reference to a nested list.
        Value value;
        value.type = type;
        fill(value);
        m_values[index] = std::move(value);
        return true;
    }

    std::vector<Value> m_values;
};

// Keeps its entries in the order they were added and finds one by walking them from the front, so
// a lookup costs time in proportion to the size. The getters follow the list's rule: exact type or
// the empty answer.
class StandinDictionary final : public KvCefStandinDictionary {
    KV_CEF_REFCOUNTING(StandinDictionary)
public:
    bool GetKeys(std::vector<CefString> &r_keys) override {
        // Whatever the caller's vector held is dropped; the keys follow in the order they were
        // added.
        r_keys.clear();
        for (auto &entry : m_entries)
            r_keys.push_back(entry.first);
        return true;
    }
    cef_value_type_t GetType(const CefString &key) override {
        const Value *value = Find(key);
        return value != nullptr ? value->type : VTYPE_INVALID;
    }
    bool GetBool(const CefString &key) override { return Typed(key, VTYPE_BOOL) ? Find(key)->boolean : false; }
    int GetInt(const CefString &key) override { return Typed(key, VTYPE_INT) ? Find(key)->integer : 0; }
    double GetDouble(const CefString &key) override { return Typed(key, VTYPE_DOUBLE) ? Find(key)->number : 0; }
    CefString GetString(const CefString &key) override { return Typed(key, VTYPE_STRING) ? Find(key)->text : CefString(); }
    CefRefPtr<CefListValue> GetList(const CefString &key) override {
        return Typed(key, VTYPE_LIST) ? Find(key)->list : nullptr;
    }
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString &key) override {
        return Typed(key, VTYPE_DICTIONARY) ? Find(key)->dictionary : nullptr;
    }

    // Does not look for an existing entry with this key. Find stops at the first match, so with a
    // repeated key the getters see the value added first.
    void add(const CefString &key, Value value) { m_entries.emplace_back(key, std::move(value)); }

private:
    const Value *Find(const CefString &key) const {
        for (auto &entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    // When this is true Find cannot return null for the same key, which is why the getters
    // dereference its result without a check.
    bool Typed(const CefString &key, cef_value_type_t type) const {
        const Value *value = Find(key);
        return value != nullptr && value->type == type;
    }

    std::vector<std::pair<CefString, Value>> m_entries;
};

class StandinMessage final : public CefProcessMessage {
    KV_CEF_REFCOUNTING(StandinMessage)
public:
    // The argument list is made together with the message, and GetArgumentList hands out that same
    // list each time, so arguments are set by writing through it.
    StandinMessage(const CefString &name) : m_name(name), m_arguments(new StandinList()) {}
    CefString GetName() override { return m_name; }
    CefRefPtr<CefListValue> GetArgumentList() override { return m_arguments; }

private:
    CefString m_name;
    CefRefPtr<CefListValue> m_arguments;
};

// Page values nest as deep as the page wire allows; arrays are objects
// keyed "0", "1" ... in order.
bool IsArray(const KvPageValue &value) {
    // Names "0", "1", "2" make an array; "1", "0" or "00" do not. An object without names passes
    // too, so an empty object becomes an empty list.
    for (size_t i = 0; i < value.names.size(); i++)
        if (value.names[i] != std::to_string(i))
            return false;
    return true;
}

CefString Utf16(const std::string &utf8) {
    CefString text;
    text.FromUTF8(utf8.c_str());
    return text;
}

// Declared ahead because ListOf and PageValueToValue call each other for nested values.
bool PageValueToValue(const KvPageValue &page, Value &r_value);

// Goes by the order of the members and does not read their names. One member that cannot be
// converted makes the whole result null.
CefRefPtr<CefListValue> ListOf(const KvPageValue &page) {
    CefRefPtr<CefListValue> list(new StandinList());
    for (size_t i = 0; i < page.members.size(); i++) {
        Value value;
        if (!PageValueToValue(page.members[i], value))
            return nullptr;
        list->SetSize(i + 1);
        static_cast<StandinList *>(list.get())->SetNull(i);
        switch (value.type) {
        case VTYPE_BOOL: list->SetBool(i, value.boolean); break;
        case VTYPE_INT: list->SetInt(i, value.integer); break;
        case VTYPE_DOUBLE: list->SetDouble(i, value.number); break;
        case VTYPE_STRING: list->SetString(i, value.text); break;
        case VTYPE_LIST: list->SetList(i, value.list); break;
        case VTYPE_DICTIONARY: list->SetDictionary(i, value.dictionary); break;
        // A null member needs no write: its slot was made null above and still counts, so the
        // members after it keep their index.
        default: break;
        }
    }
    return list;
}

// Converts one page value and, through ListOf or itself, what is nested in it. Undefined and null
// both become VTYPE_NULL. On false r_value may be partly filled and is not to be used.
bool PageValueToValue(const KvPageValue &page, Value &r_value) {
    switch (page.tag) {
    case kKvPageValueUndefined:
    case kKvPageValueNull: r_value.type = VTYPE_NULL; return true;
    case kKvPageValueBoolean: r_value.type = VTYPE_BOOL; r_value.boolean = page.boolean; return true;
    case kKvPageValueInteger: r_value.type = VTYPE_INT; r_value.integer = page.integer; return true;
    case kKvPageValueDouble: r_value.type = VTYPE_DOUBLE; r_value.number = page.number; return true;
    case kKvPageValueString: r_value.type = VTYPE_STRING; r_value.text = Utf16(page.text); return true;
    case kKvPageValueObject:
        if (IsArray(page)) {
            r_value.type = VTYPE_LIST;
            // ListOf returns null when a nested member failed, which the next line turns into a
            // failure of this value too.
            r_value.list = ListOf(page);
            return bool(r_value.list);
        } else {
            CefRefPtr<StandinDictionary> dictionary(new StandinDictionary());
            for (size_t i = 0; i < page.members.size(); i++) {
                Value member;
                if (!PageValueToValue(page.members[i], member))
                    return false;
                dictionary->add(Utf16(page.names[i]), std::move(member));
            }
            // Set only once each member has been converted, so a failure halfway leaves no partial
            // dictionary in r_value.
            r_value.type = VTYPE_DICTIONARY;
            r_value.dictionary = dictionary;
            return true;
        }
    }
    // Reached only with a tag that none of the cases names.
    return false;
}

} // namespace

// Wraps the values in an object keyed "0", "1" and so on, the form arrays have, and lets ListOf
// convert it. No values give an empty list; a value that cannot be converted gives null.
CefRefPtr<CefListValue> KvCefStandinListFromPageValues(const std::vector<KvPageValue> &values) {
    KvPageValue all;
    all.tag = kKvPageValueObject;
    for (size_t i = 0; i < values.size(); i++) {
        all.names.push_back(std::to_string(i));
        all.members.push_back(values[i]);
    }
    return ListOf(all);
}

CefRefPtr<CefProcessMessage> KvCefStandinMessage(const CefString &name) {
    return new StandinMessage(name);
}

KV_CEF_STANDIN_EXPORT CefListValue *cef_list_value_create(void) {
    CefListValue *list = new StandinList();
    // The list leaves as a raw pointer, so one reference is counted here on behalf of the caller,
    // who has to release it.
    list->AddRef();
    return list;
}

KV_CEF_STANDIN_EXPORT CefProcessMessage *cef_process_message_create(const cef_string_t *name) {
    if (name == nullptr)
        return nullptr;
    CefProcessMessage *message = new StandinMessage(CefString(name));
    // As with the list, this reference belongs to the caller.
    message->AddRef();
    return message;
}
