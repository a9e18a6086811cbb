// UTF-8 validation shared by the JSON readers and the key-value store: JSON text must be valid UTF-8,
// so anything that will be written as a JSON string is checked here first.
#pragma once

#include <string_view>

namespace fourinarow {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogate code points (U+D800..U+DFFF) and nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Byte offset of the first byte that breaks the rule above, or text.size() when the text is valid.
std::size_t FindInvalidUtf8(std::string_view text);

}  // namespace fourinarow
