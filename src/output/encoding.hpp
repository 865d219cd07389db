#pragma once
// Text encodings of the files the suite's older readers open.
#include <string>
#include <string_view>

namespace kapor::runtime {

// UTF-8 to windows-1252; a character the code page lacks becomes "?". `lost`, when given,
// receives each character so replaced, once, in order (a byte that is not UTF-8 as "\xNN").
std::string utf8ToWindows1252(std::string_view s, std::string* lost = nullptr);

}  // namespace kapor::runtime
