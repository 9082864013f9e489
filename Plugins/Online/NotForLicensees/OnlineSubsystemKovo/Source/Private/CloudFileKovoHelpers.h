// Helpers shared by the title files and the user cloud: which names may become cache paths,
// hash checks, and keeping signed URLs out of the log.
#pragma once

#include <functional>

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/SecureHash.h"
#include "OnlineServiceKovoHelpers.h"
#include "HttpUrl.h"
#include "PlatformHttp.h"

namespace CloudFileKovo
{
	/** A list entry's "length" as an exact int32; beyond the range it stops at the nearest end. */
	inline int32 ReadLength(const FJsonObject& Entry)
	{
		int32 Length = 0;
		if (Entry.TryGetNumberField(TEXT("length"), Length))
		{
			return Length;
		}
		double Number = 0.0;
		if (Entry.TryGetNumberField(TEXT("length"), Number) && Number == Number)
		{
			return Number < 0.0 ? MIN_int32 : MAX_int32;
		}
		return 0;
	}

	/** Whether a list answer's body is blank: such an answer lists nothing and prunes nothing. */
	inline bool IsBlankBody(const TSharedPtr<FJsonValue>& Content, const FHttpResponsePtr& Response)
	{
		// A body that holds a value is never blank; only one that holds none needs its text.
		return !Content.IsValid() && (!Response.IsValid() || Response->GetContentAsString().TrimStartAndEnd().IsEmpty());
	}

	/**
	 * The object entries of a list answer read as JSON (Content), in its order: an array is the
	 * list (entries that are no objects are left out), one object a list of that one entry
	 * (bOutOneObject), a blank body an empty list. False for anything else: a body that is no
	 * JSON, or a string, number, boolean or null, which no list is. OutInvalidPayload is then the
	 * text its error quotes: the body trimmed, in brackets unless it starts with one when it is
	 * no JSON, clipped when long.
	 */
	inline bool ReadListEntries(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, TArray<TSharedPtr<FJsonObject>>& OutEntries,
		FString& OutInvalidPayload, bool& bOutOneObject)
	{
		OutEntries.Reset();
		bOutOneObject = false;
		// The body's text is made only for an error that quotes it: a list of thousands is megabytes.
		const auto BodyText = [&Response] { return Response.GetContentAsString().TrimStartAndEnd(); };
		if (Content.IsValid())
		{
			const auto AddObject = [&OutEntries](const TSharedPtr<FJsonValue>& Value) {
				const TSharedPtr<FJsonObject>* Object = nullptr;
				if (Value.IsValid() && Value->Type == EJson::Object && Value->TryGetObject(Object) && Object && Object->IsValid())
				{
					OutEntries.Add(*Object);
				}
			};
			if (Content->Type == EJson::Array)
			{
				for (const TSharedPtr<FJsonValue>& Value : Content->AsArray())
				{
					AddObject(Value);
				}
				return true;
			}
			if (Content->Type == EJson::Object)
			{
				AddObject(Content);
				bOutOneObject = true;
				return true;
			}
			OutInvalidPayload = OnlineServiceKovo::ClipAnswerText(BodyText());
			return false;
		}
		FString Payload = BodyText();
		if (Payload.IsEmpty())
		{
			return true;
		}
		if (!Payload.StartsWith(TEXT("[")))
		{
			Payload = FString(TEXT("[")) + Payload + TEXT("]");
		}
		OutInvalidPayload = MoveTemp(Payload);
		return false;
	}

	/** Longest name that may become one path component (bytes of a file-system name). */
	inline constexpr int32 MaxPathComponentLen = 255;

	/**
	 * Whether a file name or user id that came from outside may become one component of a
	 * cache path: printable ASCII without separators, wildcards, drive or stream marks, no "..",
	 * not "." and no trailing dot or blank. OutReason says why not.
	 */
	inline bool IsSafePathComponent(const FString& Name, FString& OutReason)
	{
		if (Name.IsEmpty())
		{
			OutReason = TEXT("empty name");
			return false;
		}
		if (Name.Len() > MaxPathComponentLen)
		{
			OutReason = FString::Printf(TEXT("name longer than %d characters"), MaxPathComponentLen);
			return false;
		}
		for (int32 Index = 0; Index < Name.Len(); ++Index)
		{
			const TCHAR C = Name[Index];
			const bool bAlnum = (C >= TEXT('a') && C <= TEXT('z')) || (C >= TEXT('A') && C <= TEXT('Z')) || (C >= TEXT('0') && C <= TEXT('9'));
			static constexpr const char Allowed[] = " !#$%&'()+,-.;=@[]^_`{}~";
			bool bAllowed = bAlnum;
			for (const char A : Allowed)
			{
				if (A != 0 && C == static_cast<TCHAR>(A))
				{
					bAllowed = true;
					break;
				}
			}
			if (!bAllowed)
			{
				OutReason = FString::Printf(TEXT("character 0x%x not allowed"), static_cast<uint32>(C));
				return false;
			}
		}
		if (Name.Contains(TEXT(".."), ESearchCase::CaseSensitive))
		{
			OutReason = TEXT("\"..\" not allowed");
			return false;
		}
		const TCHAR Last = Name[Name.Len() - 1];
		if (Last == TEXT('.') || Last == TEXT(' '))
		{
			OutReason = TEXT("trailing dot or blank not allowed");
			return false;
		}
		return true;
	}

	using OnlineServiceKovo::EncodePathSegment;

	/** Lower-case hex of the SHA-1 of the bytes: 40 characters. */
	inline FString Sha1Hex(const uint8* Data, int64 Size)
	{
		uint8 Digest[FSHA1::DigestSize];
		FSHA1::HashBuffer(Data, static_cast<uint64>(Size), Digest);
		return BytesToHexLower(Digest, FSHA1::DigestSize);
	}

	/** The whole of both texts, ignoring case. */
	inline bool HashTextEquals(const FString& A, const FString& B)
	{
		return A.Len() == B.Len() && A.Equals(B, ESearchCase::IgnoreCase);
	}

	/**
	 * The text with the query and fragment of every URL in it replaced by "?..." so that
	 * signed download addresses never reach a log.
	 */
	inline FString RedactUrlQueries(const FString& Text)
	{
		const int32 First = Text.Find(TEXT("://"), ESearchCase::CaseSensitive);
		if (First == INDEX_NONE)
		{
			return Text;
		}
		FString Out;
		Out.Reserve(Text.Len());
		int32 Index = 0;
		while (Index < Text.Len())
		{
			const int32 Scheme = Text.Find(TEXT("://"), ESearchCase::CaseSensitive, ESearchDir::FromStart, Index);
			if (Scheme == INDEX_NONE)
			{
				Out += Text.Mid(Index);
				break;
			}
			// The URL runs from "://" to the first blank, quote or angle bracket.
			int32 End = Scheme + 3;
			int32 Query = INDEX_NONE;
			while (End < Text.Len())
			{
				const TCHAR C = Text[End];
				if (C <= TEXT(' ') || C == TEXT('"') || C == TEXT('\'') || C == TEXT('<') || C == TEXT('>') || C == TEXT('\\'))
				{
					break;
				}
				if (Query == INDEX_NONE && (C == TEXT('?') || C == TEXT('#')))
				{
					Query = End;
				}
				++End;
			}
			if (Query == INDEX_NONE)
			{
				Out += Text.Mid(Index, End - Index);
			}
			else
			{
				Out += Text.Mid(Index, Query - Index);
				Out += TEXT("?...");
			}
			Index = End;
		}
		return Out;
	}

	/** Scheme (lower case), host (lower case) and port of an absolute http(s) URL. */
	struct FUrlOrigin
	{
		FString Scheme;
		FString Host;
		int32 Port = 0;

		bool operator==(const FUrlOrigin& Other) const
		{
			return Scheme.Equals(Other.Scheme, ESearchCase::CaseSensitive) && Host.Equals(Other.Host, ESearchCase::CaseSensitive) && Port == Other.Port;
		}
	};

	/**
	 * False for anything but an absolute http or https URL with a host, and for an authority
	 * that holds user information or a backslash: the parts are the transport's own reading of
	 * the URL, so the origin decided here is the host the request is sent to.
	 */
	inline bool ParseUrlOrigin(const FString& Url, FUrlOrigin& Out)
	{
		const int32 SchemeEnd = Url.Find(TEXT("://"), ESearchCase::CaseSensitive);
		if (SchemeEnd <= 0)
		{
			return false;
		}
		// Readers disagree on a backslash in the authority ("http://a\@b/" is host a to some,
		// b to others): such a URL names no origin.
		for (int32 Index = SchemeEnd + 3; Index < Url.Len() && Url[Index] != TEXT('/') && Url[Index] != TEXT('?') && Url[Index] != TEXT('#'); ++Index)
		{
			if (Url[Index] == TEXT('\\'))
			{
				return false;
			}
		}
		FHttpUrlParts Parts;
		if (!FHttpUrl::Parse(Url, Parts) || Parts.bHasUserInfo || Parts.Host.IsEmpty() || !(Parts.Scheme == TEXT("http") || Parts.Scheme == TEXT("https")))
		{
			return false;
		}
		Out.Scheme = Parts.Scheme;
		Out.Host = Parts.Host.ToLower();
		Out.Port = Out.Scheme == TEXT("https") ? 443 : 80;
		if (!Parts.Port.IsEmpty())
		{
			int32 Port = 0;
			for (const TCHAR C : Parts.Port)
			{
				if (C < TEXT('0') || C > TEXT('9') || Port > 65535)
				{
					return false;
				}
				Port = Port * 10 + (C - TEXT('0'));
			}
			if (Port <= 0 || Port > 65535)
			{
				return false;
			}
			Out.Port = Port;
		}
		return true;
	}

	/**
	 * The first place of each name among an array's records, names compared in any case as the
	 * services' lookups by name compare them. Lists of thousands are applied in one frame: no name
	 * is copied, places sit in one open-addressed table found by the name's hash. NameOf gives a
	 * record's name: a pointer to its FString member, or a function of the record.
	 */
	template <typename RecordType, auto NameOf>
	class TFirstPlaceByName
	{
	public:
		explicit TFirstPlaceByName(const TArray<RecordType>& InRecords, int32 Expected = 0) : Records(InRecords)
		{
			Resize(FMath::Max(Expected, Records.Num()));
			for (int32 Place = 0; Place < Records.Num(); ++Place)
			{
				Add(Place, GetTypeHash(NameAt(Place)));
			}
		}

		/** The first place of the name whose GetTypeHash is Hash; INDEX_NONE without one. */
		int32 Find(const FString& Key, uint32 Hash) const
		{
			for (uint32 Slot = Hash & Mask;; Slot = (Slot + 1) & Mask)
			{
				const FSlot& At = Slots[Slot];
				if (At.Place == INDEX_NONE)
				{
					return INDEX_NONE;
				}
				if (At.Hash == Hash && NameAt(At.Place).Equals(Key, ESearchCase::IgnoreCase))
				{
					return At.Place;
				}
			}
		}
		int32 Find(const FString& Key) const { return Find(Key, GetTypeHash(Key)); }

		/** Takes the record at Place (added to the array since) unless its name has a place already. */
		void Add(int32 Place, uint32 Hash)
		{
			if (Find(NameAt(Place), Hash) != INDEX_NONE)
			{
				return;
			}
			if ((Count + 1) * 2 > Slots.Num())
			{
				Resize(Count + 1);
			}
			Insert(FSlot{Hash, Place});
		}

	private:
		const FString& NameAt(int32 Place) const { return std::invoke(NameOf, Records[Place]); }

		struct FSlot
		{
			uint32 Hash = 0;
			int32 Place = INDEX_NONE;
		};

		void Insert(const FSlot& Entry)
		{
			uint32 Slot = Entry.Hash & Mask;
			while (Slots[Slot].Place != INDEX_NONE)
			{
				Slot = (Slot + 1) & Mask;
			}
			Slots[Slot] = Entry;
			++Count;
		}

		/** Room for Number names at most half full; the places held move over. */
		void Resize(int32 Number)
		{
			int32 Size = 16;
			while (Size < Number * 2)
			{
				Size *= 2;
			}
			if (Size <= Slots.Num())
			{
				return;
			}
			TArray<FSlot> Old = MoveTemp(Slots);
			Slots.Init(FSlot(), Size);
			Mask = static_cast<uint32>(Size - 1);
			Count = 0;
			for (const FSlot& Entry : Old)
			{
				if (Entry.Place != INDEX_NONE)
				{
					Insert(Entry);
				}
			}
		}

		const TArray<RecordType>& Records;
		TArray<FSlot> Slots;
		uint32 Mask = 0;
		int32 Count = 0;
	};
}
