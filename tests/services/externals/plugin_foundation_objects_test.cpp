// Foundation objects through the new interface's value types 17 to 27 on
// halvex-mac: numbers, booleans, null, strings, data, arrays and
// dictionaries into engine values and back, over the CoreFoundation
// stand-in.
#include <gtest/gtest.h>

#include <string>

#include "engine/services/externals/external_variables.h"
#include "foundation/kv_memory.h"
#include "platform/macos/engine/mac_cf_bridge.h"
#include "platform/macos/standin/cf_collections_standin.h"

namespace {

// Adding kOwnedOffset to a type asks for an object the caller must release: 17 to 21 become 23 to
// 27, so an owned array is 20 + 6 = 26.
enum : uint32_t { kObject = 18, kNumber = 17, kArray = 20, kDictionary = 21, kOwnedOffset = 6, kText = 8 };

const KvPluginInterface &Table() {
    return *KvPluginInterfaceTable();
}

// Returns an owned reference, which the caller releases or passes to put.
CFStringRef String(const char *text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

// Reads the string as UTF-16 and narrows each unit to one char, which suits the ASCII texts
// compared here. The type is checked first, so an unexpected object gives a readable mismatch
// instead of a bad cast.
std::string Utf8(CFTypeRef object) {
    if (CFGetTypeID(object) != CFStringGetTypeID())
        return "(not a string)";
    CFStringRef string = static_cast<CFStringRef>(object);
    std::u16string units(size_t(CFStringGetLength(string)), u'\0');
    // The length counts UTF-16 units, while the buffer size is wanted in bytes, hence the factor
    // of 2.
    CFStringGetBytes(string, CFRange{0, CFStringGetLength(string)}, kCFStringEncodingUnicode, '?', false,
                     reinterpret_cast<UInt8 *>(units.data()), CFIndex(units.size() * 2), nullptr);
    return std::string(units.begin(), units.end());
}

class FoundationObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Table().variableNew(&m_variable), 0u); }
    void TearDown() override { EXPECT_EQ(Table().variableRelease(m_variable), 0u); }

    // Consumes the caller's reference, whatever the answer. Freshly created objects can be passed
    // straight in, but shared constants must be retained first.
    uint32_t put(uint32_t type, CFTypeRef object) {
        uint32_t answer = Table().variablePut(m_variable, type, &object);
        CFRelease(object);
        return answer;
    }
    // The variable's text, or the answer in brackets.
    std::string text() {
        char *value = nullptr;
        uint32_t answer = Table().variableGet(m_variable, kText, &value);
        // A refused read with answer 10 gives "(10)", so a failed comparison shows the reason.
        std::string copy = answer == 0 && value != nullptr ? value : "(" + std::to_string(answer) + ")";
        KvMemoryDeallocate(value);
        return copy;
    }
    uint32_t count() {
        uint32_t elements = 0;
        // 9999 marks a refused count, far from any size used in these tests.
        return Table().arrayCount(m_variable, &elements) == 0 ? elements : 9999;
    }
    std::string element(const char *key) {
        KvPluginVariableRef value = nullptr;
        const char *path[] = {key};
        // Looks up without creating, so asking for a missing key does not change the array.
        if (Table().arrayLookup(m_variable, kText, path, 0, &value) != 0 || value == nullptr)
            return "(none)";
        char *chars = nullptr;
        Table().variableGet(value, kText, &chars);
        std::string copy = chars != nullptr ? chars : "";
        KvMemoryDeallocate(chars);
        Table().variableRelease(value);
        return copy;
    }
    uint32_t get(uint32_t type, CFTypeRef &r_object) {
        // Cleared first, so a refused call cannot leave the previous, perhaps released, object
        // behind. After a successful owned read the caller must release the object.
        r_object = nullptr;
        return Table().variableGet(m_variable, type, &r_object);
    }

    KvPluginVariableRef m_variable = nullptr;
};

TEST_F(FoundationObjectsTest, ScalarsBecomeValues) {
    // Beyond 2147483647, the largest signed 32-bit integer; the put is refused with 10.
    int64_t large = 3000000000;
    EXPECT_EQ(put(kObject, CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &large)), 10u);
    int32_t one = 1;
    ASSERT_EQ(put(kObject, CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &one)), 0u);
    EXPECT_EQ(text(), "1");
    double half = 2.5;
    ASSERT_EQ(put(kObject, CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &half)), 0u);
    EXPECT_EQ(text(), "2.5");
    // The retain balances the release inside put, as the constant is not the test's to give away.
    ASSERT_EQ(put(kObject, CFRetain(kCFBooleanTrue)), 0u);
    EXPECT_EQ(text(), "true");
    ASSERT_EQ(put(kObject, CFRetain(kCFBooleanFalse)), 0u);
    EXPECT_EQ(text(), "false");
    ASSERT_EQ(put(kObject, CFRetain(kCFNull)), 0u);
    EXPECT_EQ(text(), "");
    ASSERT_EQ(put(kObject, String("caf\xc3\xa9")), 0u);
    EXPECT_EQ(text(), "caf\xc3\xa9");
    // 0x8E is é in Mac Roman, so the data's bytes are taken as native text and come back as the
    // two UTF-8 bytes C3 A9.
    const UInt8 bytes[] = {'a', 0x8E};
    ASSERT_EQ(put(19, CFDataCreate(kCFAllocatorDefault, bytes, 2)), 0u);
    EXPECT_EQ(text(), "a\xc3\xa9");
    // Option 17 stores a real number, from the text of any object.
    ASSERT_EQ(put(kNumber, String("12.5")), 0u);
    EXPECT_EQ(text(), "12.5");
    // The text must read as a number: "12.5" does, "twelve" is refused with 10.
    EXPECT_EQ(put(kNumber, String("twelve")), 10u);
    // An object with no description text.
    EXPECT_EQ(put(kObject, CFLocaleCopyCurrent()), 1u);
}

TEST_F(FoundationObjectsTest, ContainersConvertBothWaysRecursively) {
    const void *inner[] = {String("x"), String("y")};
    CFArrayRef nested = CFArrayCreate(kCFAllocatorDefault, inner, 2, &kCFTypeArrayCallBacks);
    const void *keys[] = {String("list"), String("name")};
    const void *values[] = {nested, String("box")};
    CFDictionaryRef dictionary = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2,
                                                    &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The containers retain what they hold, so the creating references are dropped here. nested is
    // released as values[0]; the dictionary itself is released by put.
    for (const void *object : {inner[0], inner[1], keys[0], keys[1], values[0], values[1]})
        CFRelease(object);
    ASSERT_EQ(put(kDictionary, dictionary), 0u);
    // Only the top level counts: the nested list is one element.
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(element("name"), "box");

    CFTypeRef back = nullptr;
    ASSERT_EQ(get(kDictionary + kOwnedOffset, back), 0u);
    ASSERT_EQ(CFGetTypeID(back), CFDictionaryGetTypeID());
    CFStringRef listKey = String("list");
    // A borrowed reference that lives only as long as back, so the list is read before back is
    // released.
    CFTypeRef list = CFDictionaryGetValue(static_cast<CFDictionaryRef>(back), listKey);
    CFRelease(listKey);
    ASSERT_EQ(CFGetTypeID(list), CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(list)), 2);
    EXPECT_EQ(Utf8(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 0)), "x");
    EXPECT_EQ(Utf8(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 1)), "y");
    CFRelease(back);
}

TEST_F(FoundationObjectsTest, SequencesAreArraysAndOtherKeysDictionaries) {
    const void *three[] = {String("a"), String("b"), String("c")};
    CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, three, 3, &kCFTypeArrayCallBacks);
    for (const void *object : three)
        CFRelease(object);
    ASSERT_EQ(put(kArray, array), 0u);
    EXPECT_EQ(count(), 3u);
    // Elements are keyed from 1, whereas CFArray counts from 0: key "3" comes back at index 2.
    EXPECT_EQ(element("1") + element("2") + element("3"), "abc");
    CFTypeRef back = nullptr;
    ASSERT_EQ(get(kArray + kOwnedOffset, back), 0u);
    ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(back)), 3);
    EXPECT_EQ(Utf8(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back), 2)), "c");
    CFRelease(back);

    // Keys 1 and 3: no sequence.
    const char *two[] = {"2"};
    ASSERT_EQ(Table().arrayRemove(m_variable, kText, two), 0u);
    // An array needs the keys 1 to n without a gap. With 2 gone the read answers 40 and back stays
    // null, so there is nothing to release.
    EXPECT_EQ(get(kArray + kOwnedOffset, back), 40u);
    ASSERT_EQ(get(kDictionary + kOwnedOffset, back), 0u);
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(back)), 2);
    CFStringRef three3 = String("3");
    // The number keys come back as strings, so the entry is looked up with "3" rather than a
    // CFNumber.
    EXPECT_EQ(Utf8(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back), three3)), "c");
    CFRelease(three3);
    CFRelease(back);
}

TEST_F(FoundationObjectsTest, EmptiesAndRefusals) {
    // An empty array is no sequence; what is no array is refused.
    ASSERT_EQ(put(kArray, CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks)), 0u);
    CFTypeRef back = nullptr;
    // Storing the empty array succeeds; only reading it back as an array answers 40. A value that
    // is no array gives 14 instead, in both directions.
    EXPECT_EQ(get(kArray + kOwnedOffset, back), 40u);
    ASSERT_EQ(put(kObject, String("plain")), 0u);
    EXPECT_EQ(get(kArray + kOwnedOffset, back), 14u);
    EXPECT_EQ(put(kArray, String("plain")), 14u);
    // Autoreleased objects cannot be handed out here.
    for (uint32_t type = 17; type <= 21; type++)
        EXPECT_EQ(get(type, back), 8u) << type;
    // Owned scalars: a number, a string and data.
    ASSERT_EQ(put(kObject, String("4.25")), 0u);
    ASSERT_EQ(get(23, back), 0u);
    double real = 0;
    EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(back)));
    CFNumberGetValue(static_cast<CFNumberRef>(back), kCFNumberFloat64Type, &real);
    // Exact comparison is fine here, as 4.25 has an exact binary form.
    EXPECT_EQ(real, 4.25);
    CFRelease(back);
    ASSERT_EQ(get(24, back), 0u);
    EXPECT_EQ(Utf8(back), "4.25");
    CFRelease(back);
    ASSERT_EQ(get(25, back), 0u);
    // One byte for each of the four characters of "4.25", with no terminator counted.
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(back)), 4);
    CFRelease(back);
}

} // namespace
