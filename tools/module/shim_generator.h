// The shim table's generator: from module texts and a row list it writes
// C++ in which every row adapts the foreign-call form {result storage,
// argument pointers} to one function, whose exact prototype follows from
// the definitions naming that row.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// The row list, one item a line ('#' starts a comment):
//   include "HEADER"      a header the generated file includes
//   type NAME CXXTYPE     the C++ type of a declared type passed as a pointer word
//   row N FUNCTION        row N calls FUNCTION
//   row N FUNCTION later  row N's function comes later: calling it throws
//                         "FUNCTION is not built yet", a typeinfo row gives none
//   row N FUNCTION direct row N calls FUNCTION by name, as C would: its
//                         arguments convert to FUNCTION's own types, and out
//                         and inout parameters are pointers to storage of the
//                         declared type's size (a C API's out parameters)
//   native MODULE START STOP   the module's native initialiser and finaliser ("-" for none)
struct KvShimNatives {
    std::string start;
    std::string stop;
};
struct KvShimRowList {
    std::vector<std::string> includes;
    std::map<std::string, std::string> pointerTypes;
    std::map<uint32_t, std::string> rows;
    std::set<uint32_t> later;
    std::set<uint32_t> direct;
    std::map<std::string, KvShimNatives> natives;
};

// False with "FILE:LINE: message" in r_error.
bool KvShimReadRowList(const std::string &text, const std::string &file, KvShimRowList &r_rows,
                       std::string &r_error);

// Lays the list over x_rows: its rows replace those of the same number,
// with their marks; its includes, types and natives are added.
void KvShimOverlayRowList(const KvShimRowList &list, KvShimRowList &x_rows);

// The C++ source of the table `const KvScriptShim TABLE[]`: rows 0 to the
// last listed, then a null entry; a row no line lists raises the generic
// error when called. False with the refusal in r_error: a foreign type
// naming a row a handler names, a row whose shape shims cannot take, two
// definitions of one row that disagree, or a row no definition names.
// With records, the source also holds every module's bytes and a builtin
// module record for each, pointing to the table, which a static initialiser
// registers in input order (the file is meant to be linked as an object).
bool KvShimGenerate(const std::vector<std::vector<uint8_t>> &modules, const KvShimRowList &rows,
                    const std::string &table, bool records, std::string &r_source, std::string &r_error);
