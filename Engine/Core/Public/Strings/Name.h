// FName: a case-insensitive name interned in a process-wide, thread-safe table. The first
// spelling a name is added with is the one ToString gives back.
#pragma once

#include "CoreTypes.h"
#include "Strings/String.h"

enum EName
{
	NAME_None = 0,
};

class CORE_API FName
{
public:
	FName() = default;
	FName(EName) : Index(0) {}
	// The empty text and "None" (in any case) both give NAME_None.
	FName(const TCHAR* Name);
	FName(const ANSICHAR* Name) : FName(FString(Name)) {}
	FName(const FString& Name);

	FString ToString() const;
	void ToString(FString& Out) const { Out = ToString(); }
	FString GetPlainNameString() const { return ToString(); }
	void AppendString(FString& Out) const { Out += ToString(); }

	bool IsNone() const { return Index == 0; }
	bool IsValid() const { return Index >= 0; }
	int32 GetComparisonIndex() const { return Index; }

	friend bool operator==(const FName& A, const FName& B) { return A.Index == B.Index; }
	friend bool operator==(const FName& A, EName B) { return A.Index == static_cast<int32>(B); }
	// Alphabetical, ignoring case.
	friend bool operator<(const FName& A, const FName& B) { return A.Compare(B) < 0; }
	friend bool operator>(const FName& A, const FName& B) { return B.Compare(A) < 0; }
	int32 Compare(const FName& Other) const;
	bool LexicalLess(const FName& Other) const { return Compare(Other) < 0; }
	bool FastLess(const FName& Other) const { return Index < Other.Index; }

	friend uint32 GetTypeHash(const FName& Name) { return MixTypeHash(static_cast<uint32>(Name.Index)); }

	// Names in the process's table; it never shrinks.
	static int32 GetNumNames();

private:
	int32 Index = 0;
};

inline FString LexToString(const FName& Name) { return Name.ToString(); }
