#include "Strings/Name.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace
{
	struct FNameTable
	{
		std::shared_mutex Mutex;
		std::unordered_map<std::u16string, int32> IndexByLowerText;
		std::deque<FString> Spellings;

		FNameTable()
		{
			Spellings.emplace_back(TEXT("None"));
			IndexByLowerText.emplace(u"none", 0);
		}

		int32 FindOrAdd(const TCHAR* Text)
		{
			if (!Text || !*Text)
			{
				return 0;
			}
			std::u16string Lower(Text);
			for (TCHAR& C : Lower)
			{
				C = FChar::ToLower(C);
			}
			{
				std::shared_lock Lock(Mutex);
				const auto It = IndexByLowerText.find(Lower);
				if (It != IndexByLowerText.end())
				{
					return It->second;
				}
			}
			std::unique_lock Lock(Mutex);
			const auto [It, bAdded] = IndexByLowerText.emplace(std::move(Lower), static_cast<int32>(Spellings.size()));
			if (bAdded)
			{
				Spellings.emplace_back(Text);
			}
			return It->second;
		}

		FString Spelling(int32 Index)
		{
			std::shared_lock Lock(Mutex);
			return Index >= 0 && static_cast<SIZE_T>(Index) < Spellings.size() ? Spellings[static_cast<SIZE_T>(Index)] : FString();
		}
	};

	// Never destroyed: names held by static objects stay usable during shutdown.
	FNameTable& Table()
	{
		static FNameTable* Instance = new FNameTable();
		return *Instance;
	}
}

int32 FName::GetNumNames()
{
	FNameTable& Names = Table();
	std::shared_lock Lock(Names.Mutex);
	return static_cast<int32>(Names.Spellings.size());
}

FName::FName(const TCHAR* Name) : Index(Table().FindOrAdd(Name))
{
}

FName::FName(const FString& Name) : Index(Table().FindOrAdd(*Name))
{
}

FString FName::ToString() const
{
	return Table().Spelling(Index);
}

int32 FName::Compare(const FName& Other) const
{
	if (Index == Other.Index)
	{
		return 0;
	}
	return FCString::Stricmp(*ToString(), *Other.ToString());
}
