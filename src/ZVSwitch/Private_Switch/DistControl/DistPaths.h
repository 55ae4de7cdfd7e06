#ifndef ZV_SWITCH_DISTPATHS_H
#define ZV_SWITCH_DISTPATHS_H

// Small text helpers of the distribution engine's folder code. Internal to
// DistControl; no state, any thread.

#include <string>
#include <vector>

namespace P2P {
namespace Switch {
namespace distpaths {

// Tokens of text as strtok gives them: the first ends at one of firstDelims,
// each later one at one of restDelims; empty tokens are skipped.
template <class S>
std::vector<S> splitList(const S& text, const typename S::value_type* firstDelims,
                         const typename S::value_type* restDelims) {
  std::vector<S> out;
  size_t at = 0;
  const typename S::value_type* delims = firstDelims;
  while (at < text.size()) {
    size_t begin = text.find_first_not_of(delims, at);
    if (begin == S::npos) break;
    size_t end = text.find_first_of(delims, begin);
    out.push_back(text.substr(begin, end == S::npos ? S::npos : end - begin));
    if (end == S::npos) break;
    at = end + 1;
    delims = restDelims;
  }
  return out;
}

inline std::vector<std::string> splitList(const std::string& text, const char* first, const char* rest) {
  return splitList<std::string>(text, first, rest);
}
inline std::vector<std::wstring> splitList(const std::wstring& text, const wchar_t* first, const wchar_t* rest) {
  return splitList<std::wstring>(text, first, rest);
}

inline bool startsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace distpaths
}  // namespace Switch
}  // namespace P2P

#endif
