// The process's command line (without the program name).
#pragma once

#include "CoreTypes.h"
#include "Strings/String.h"

struct CORE_API FCommandLine
{
	static void Set(const TCHAR* NewCommandLine);
	// The text stays valid until the next Set or Append.
	static const TCHAR* Get();
	// Appends the text as given (include a leading blank to start a new argument).
	static void Append(const TCHAR* AppendString);
	static bool IsInitialized();
	// Builds the command line from main's arguments, skipping the program name; arguments
	// with blanks are quoted.
	static void SetFromArguments(int32 ArgC, char** ArgV);
};
