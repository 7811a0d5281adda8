// Windows-1252, the single-byte text of the core, and Unicode: what a
// toolkit that draws UTF-8 needs at its edge.

#ifndef QUIL_BASE_CP1252_H_
#define QUIL_BASE_CP1252_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quil {

// The code point of a Windows-1252 byte. The five holes of 0x80..0x9F map
// to the C1 code points of the same value, as Windows converts them.
uint32_t Cp1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point; '?' for one that Windows-1252
// lacks, as WideCharToMultiByte gives it.
char CodePointToCp1252(uint32_t code_point);

std::string Cp1252ToUtf8(std::string_view cp1252);

// A byte that is no part of a well-formed UTF-8 sequence (a stray
// continuation, an overlong form, a surrogate, a cut-off sequence) stands
// for itself, so that Windows-1252 text mistaken for UTF-8 comes back
// unchanged.
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace quil

#endif  // QUIL_BASE_CP1252_H_
