// Start-up as a single instance, the message loop, and the end.
#pragma once

#include "platform/windows.h"

bool registerMainClass(HINSTANCE instance);
HWND initialiseInstance(HINSTANCE instance, const char16_t* commandLine, int showState);
void releaseInstance(HINSTANCE instance);
void unregisterMainClass(HINSTANCE instance);

// For a process that ends without the program closing (the headless
// driver once its script is used up): lets go of what the open database
// keeps on the disk between changes, its retired journal, so that nothing
// is left beside the file. Nothing the user is editing is saved.
void letGoOfFiles();

// The main routine: returns the exit code.
int tessraMain(HINSTANCE instance, const char16_t* commandLine);
