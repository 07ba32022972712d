// Where the built-in back ends find their card libraries: a library named
// as on the original system ("glide2x.dll", "SGL.DLL") is the file of the
// same name in lower case with ".so" for ".dll", in the card library folder:
// drivers/ beside the program unless set.
#pragma once

#include <string>

// "" (the default) means drivers/ beside the program.
void setcardlibfolder(const char* folder);
std::string cardlibpath(const char* name);
// The library loaded by name, null when there is none.
void* loadcardlib(const char* name);
