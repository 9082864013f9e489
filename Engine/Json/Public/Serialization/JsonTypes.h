// The kinds of JSON value.
#pragma once

#include "CoreMinimal.h"

#define JSON_API

enum class EJson : uint8
{
	// No value at all (a missing field); never produced by the reader.
	None,
	Null,
	String,
	Number,
	Boolean,
	Array,
	Object,
};

// The name of a kind, for error texts ("String", "Number", ...).
JSON_API const TCHAR* LexToString(EJson Type);
