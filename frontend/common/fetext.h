// The front end's text table: one table per language with every string the
// menus show. The tables are not read yet (no table file is made or
// loaded): loading leaves no table, and a text looked up without a table
// is null, as it is when a language's file is missing.
#pragma once

#include <cstdint>

// Frees the table and loads the language's (0..5); 1 when a table is in
// memory afterwards.
int32_t Text_Load(int32_t language);
void Text_Free();
// The text of id in the loaded table; null without a table or for an id
// it does not hold.
const char* Text_String(int32_t id);
