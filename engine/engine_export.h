#pragma once

// Marks the engine classes that the program and the application library use across the engine
// DLL's boundary by more than calls. On Windows the address of a member function taken outside
// the DLL is otherwise the address of a local import stub, which Qt does not recognise as the
// signal: a connection to it silently fails. With dllimport the address is the DLL's own.
#if defined(_WIN32)
#if defined(QUORVANE_ENGINE_BUILD)
#define QUORVANE_ENGINE_API __declspec(dllexport)
#else
#define QUORVANE_ENGINE_API __declspec(dllimport)
#endif
#else
#define QUORVANE_ENGINE_API
#endif
