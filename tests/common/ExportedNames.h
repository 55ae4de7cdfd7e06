#ifndef ZV_TESTS_EXPORTEDNAMES_H
#define ZV_TESTS_EXPORTEDNAMES_H

// The names a shared library of ours offers, read from "nm -DC --defined-only".

#include <set>
#include <sstream>
#include <string>

#include "common/TestUtil.h"

namespace zvtest {

// Symbols that the C++ library, ACE or the sanitizers bring along with their inline code.
inline bool isForeignSymbol(const std::string& name) {
  static const char* const prefixes[] = {"std::", "void std::", "ACE_", "typeinfo for ACE_", "typeinfo name for ACE_",
                                         "vtable for ACE_", "__gnu_cxx::", "typeinfo for std::",
                                         "typeinfo name for std::", "vtable for std::", "__odr_asan"};
  for (const char* p : prefixes)
    if (name.compare(0, std::string(p).size(), p) == 0) return true;
  // A library template with a decltype return type ("decltype (...) std::__miter_base<...>(...)",
  // which unoptimised builds emit for a vector's insert): judged by what follows the decltype.
  if (name.compare(0, 10, "decltype (") == 0) {
    int depth = 0;
    for (size_t i = 9; i < name.size(); ++i) {
      if (name[i] == '(') ++depth;
      if (name[i] == ')' && --depth == 0) return i + 2 < name.size() && isForeignSymbol(name.substr(i + 2));
    }
  }
  // A library template shown with its return type first ("unsigned int* std::__niter_base<...>").
  const size_t inStd = name.find(" std::");
  if (inStd != std::string::npos && name.find_first_of("<(:", 0) > inStd) return true;
  // ACE's inline operators on its own types ("operator==(ACE_Time_Value const&, ...)").
  if (name.compare(0, 8, "operator") == 0 && name.find("(ACE_") != std::string::npos) return true;
  // The loader's own _init and _fini.
  return name == "_init" || name == "_fini";
}

// The defined dynamic symbols of library that are ours, demangled, each
// without its argument list. False when nm cannot read it.
inline bool exportedNames(const std::string& library, std::set<std::string>& names) {
  std::string listing;
  if (runProgram("/usr/bin/nm", {"-DC", "--defined-only", library}, &listing) != 0) return false;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // "address type name"
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    const std::string symbol = line.substr(second + 1);
    if (!isForeignSymbol(symbol)) names.insert(symbol.substr(0, symbol.find('(')));
  }
  return true;
}

}  // namespace zvtest

#endif
