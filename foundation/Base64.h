#pragma once

// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
//
// Decoding never fails. It decodes the leading run of alphabet characters and
// ignores everything from the first byte outside the alphabet on ("=", a zero
// byte, a line break or any other byte), so malformed text simply yields the
// bytes of its valid prefix (possibly none). Callers that need to know whether
// the whole text was valid base64 must check that themselves.

#include <cstddef>
#include <cstdint>
#include <vector>

class CCString;

// Characters that encoding n bytes produces: (n + 2) / 3 * 4, no terminator.
std::size_t Base64EncodeLen(std::size_t n);

// Writes Base64EncodeLen(n) characters to out (no terminator); returns that count.
std::size_t Base64Encode(char* out, const void* bytes, std::size_t n);

// Room needed to decode the zero-terminated text: (run + 3) / 4 * 3, where run is
// the number of alphabet characters before the first other byte. A null text
// gives 0.
std::size_t Base64DecodeLen(const char* text);

// Decodes the leading alphabet run of the zero-terminated text into out, which must
// hold Base64DecodeLen(text) bytes; returns the bytes written (no terminator). A
// final group of 3 characters gives 2 bytes, of 2 characters 1 byte, of 1 nothing.
std::size_t Base64Decode(void* out, const char* text);

// Bounded forms for text that need not be terminated: the run also ends after
// length bytes, so nothing past text + length is read.
std::size_t Base64DecodeLen(const char* text, std::size_t length);
std::size_t Base64Decode(void* out, const char* text, std::size_t length);

// Conveniences over the forms above.
CCString Base64EncodeToString(const void* bytes, std::size_t n);
std::vector<std::uint8_t> Base64DecodeToBytes(const CCString& text);
