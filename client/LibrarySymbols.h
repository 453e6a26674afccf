#pragma once

// Functions of a library opened at its first use (dlopen), so that the
// program does not load it, and what it pulls in, at start.

#include <dlfcn.h>

// Sets `function` to the library's symbol of that name; false when missing.
template <class TFunction> bool FindLibrarySymbol(void* library, const char* name, TFunction& function)
{
    function = reinterpret_cast<TFunction>(::dlsym(library, name));
    return function != nullptr;
}
