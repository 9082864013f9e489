#include "Misc/UrlEncode.h"

#include <string>

namespace
{
	bool IsUnreserved(uint32 C)
	{
		return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '_' || C == '.' ||
			C == '~';
	}

	int32 HexValue(TCHAR C)
	{
		if (C >= u'0' && C <= u'9') return C - u'0';
		if (C >= u'a' && C <= u'f') return C - u'a' + 10;
		if (C >= u'A' && C <= u'F') return C - u'A' + 10;
		return -1;
	}
}

FString FGenericPlatformHttp::UrlEncode(const FString& UnencodedString)
{
	static const char Digits[] = "0123456789ABCDEF";
	const std::string Utf8 = UnencodedString.ToUtf8();
	std::u16string Out;
	Out.reserve(Utf8.size());
	for (const char Char : Utf8)
	{
		const uint8 Byte = static_cast<uint8>(Char);
		if (IsUnreserved(Byte))
		{
			Out += static_cast<TCHAR>(Byte);
		}
		else
		{
			Out += u'%';
			Out += static_cast<TCHAR>(Digits[Byte >> 4]);
			Out += static_cast<TCHAR>(Digits[Byte & 0xF]);
		}
	}
	return FString(std::move(Out));
}

FString FGenericPlatformHttp::UrlDecode(const FString& EncodedString)
{
	// Decoded as bytes first, so that a multi-byte UTF-8 sequence split over several %XX
	// comes back as one character.
	const std::u16string_view In = EncodedString.GetView();
	std::string Bytes;
	std::u16string Out;
	const auto FlushBytes = [&]()
	{
		if (!Bytes.empty())
		{
			Out += FString::FromUtf8(Bytes).GetView();
			Bytes.clear();
		}
	};
	for (size_t Index = 0; Index < In.size(); ++Index)
	{
		const TCHAR C = In[Index];
		if (C == u'%' && Index + 2 < In.size() && HexValue(In[Index + 1]) >= 0 && HexValue(In[Index + 2]) >= 0)
		{
			Bytes += static_cast<char>((HexValue(In[Index + 1]) << 4) | HexValue(In[Index + 2]));
			Index += 2;
			continue;
		}
		FlushBytes();
		Out += C == u'+' ? u' ' : C;
	}
	FlushBytes();
	return FString(std::move(Out));
}

FString FGenericPlatformHttp::GetUrlDomain(const FString& Url)
{
	FString Rest = Url;
	const int32 Scheme = Rest.Find(TEXT("://"), ESearchCase::CaseSensitive);
	if (Scheme != INDEX_NONE)
	{
		Rest = Rest.Mid(Scheme + 3);
	}
	// The authority ends at the first "/", "?" or "#".
	int32 End = Rest.Len();
	for (int32 Index = 0; Index < Rest.Len(); ++Index)
	{
		if (Rest[Index] == u'/' || Rest[Index] == u'?' || Rest[Index] == u'#')
		{
			End = Index;
			break;
		}
	}
	FString Authority = Rest.Left(End);
	int32 At = INDEX_NONE;
	if (Authority.FindLastChar(u'@', At))
	{
		Authority = Authority.Mid(At + 1);
	}
	if (Authority.StartsWith(TEXT("[")))
	{
		int32 Close = INDEX_NONE;
		return Authority.FindChar(u']', Close) ? Authority.Mid(1, Close - 1) : Authority;
	}
	int32 Colon = INDEX_NONE;
	return Authority.FindChar(u':', Colon) ? Authority.Left(Colon) : Authority;
}

TOptional<FString> FGenericPlatformHttp::GetUrlParameter(const FString& Url, const FString& ParameterName)
{
	int32 Question = INDEX_NONE;
	if (!Url.FindChar(u'?', Question))
	{
		return TOptional<FString>();
	}
	FString Query = Url.Mid(Question + 1);
	int32 Hash = INDEX_NONE;
	if (Query.FindChar(u'#', Hash))
	{
		Query = Query.Left(Hash);
	}
	TArray<FString> Pairs;
	Query.ParseIntoArray(Pairs, TEXT("&"), true);
	for (const FString& Pair : Pairs)
	{
		FString Key = Pair;
		FString Value;
		int32 Equals = INDEX_NONE;
		if (Pair.FindChar(u'=', Equals))
		{
			Key = Pair.Left(Equals);
			Value = Pair.Mid(Equals + 1);
		}
		if (UrlDecode(Key).Equals(ParameterName, ESearchCase::CaseSensitive))
		{
			return TOptional<FString>(UrlDecode(Value));
		}
	}
	return TOptional<FString>();
}

bool FGenericPlatformHttp::IsURLEncoded(const TArray<uint8>& Payload)
{
	for (const uint8 Byte : Payload)
	{
		if (!IsUnreserved(Byte) && Byte != '%' && Byte != '+' && Byte != '=' && Byte != '&')
		{
			return false;
		}
	}
	return true;
}

bool FGenericPlatformHttp::IsURLEncoded(const FString& Text)
{
	for (const TCHAR C : Text)
	{
		if (!IsUnreserved(C) && C != u'%' && C != u'+' && C != u'=' && C != u'&')
		{
			return false;
		}
	}
	return true;
}
