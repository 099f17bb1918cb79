// The XML property lists the print settings and page formats are stored
// as: one flat dictionary of integers, reals and strings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct KvPMPlistValue {
    enum Kind { kInteger, kReal, kString } kind;
    int64_t integer;
    double real;
    std::string text;
};
typedef std::map<std::string, KvPMPlistValue> KvPMPlist;

void KvPMPlistWrite(const KvPMPlist &plist, std::vector<uint8_t> &r_data);
// False for anything but a dictionary of those values as written above.
bool KvPMPlistRead(const uint8_t *data, size_t length, KvPMPlist &r_plist);

// Typed lookups: false when the key is missing or of another kind.
bool KvPMPlistGetInteger(const KvPMPlist &plist, const char *key, int64_t &r_value);
bool KvPMPlistGetReal(const KvPMPlist &plist, const char *key, double &r_value);
bool KvPMPlistGetString(const KvPMPlist &plist, const char *key, std::string &r_value);
