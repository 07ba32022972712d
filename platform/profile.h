// Profile files: the settings files users edit by hand, sections in
// brackets and key=value lines, read the way the system's profile functions
// read them.
//
// Section and key names match without regard to case and without the
// blanks around them; values lose their surrounding blanks and one pair of
// enclosing quotes. Lines of any length are fine; a line starting with ';'
// is a comment; lines outside a section or without '=' count for nothing.
// Where a key appears twice in a section the first one counts, as does the
// first of two sections of one name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The largest profile file read; a longer file is read only this far.
constexpr size_t kProfileMaxBytes = 1 << 20;

// The text of a profile file; empty when it does not exist or cannot be
// read.
std::string profile_load(const char* path);

// The value of key in section, cut to size - 1 characters and terminated;
// def (null: empty) when the key is absent. Returns the characters stored.
int32_t profile_string(const std::string& text, const char* section, const char* key, const char* def,
                       char* out, int32_t size);
// The value's leading decimal digits as a number (saturating at the
// largest 32-bit value); 0 for a value without leading digits (a sign
// included), def when the key is absent.
int32_t profile_int(const std::string& text, const char* section, const char* key, int32_t def);

// The entries of one section in file order, duplicates included, each key
// and value as it would be read. The callback sees terminated copies.
// Returns the number of entries.
using ProfileEntryFn = void (*)(const char* key, const char* value, void* context);
int32_t profile_entries(const std::string& text, const char* section, ProfileEntryFn fn, void* context);

}  // namespace plat
