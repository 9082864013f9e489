// Shared by the two clients of the bulk service-status endpoint.
#pragma once

#include "CoreMinimal.h"
#include "PlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Interfaces/IHttpRequest.h"
#include "KovoQueryResult.h"

class FBaseServiceKovo;
class FOnlineSubsystemKovo;

namespace ServiceStatusKovo
{
	/** Queues a status query as local user 0 when logged in, else as the application client. */
	bool SendStatusQuery(FOnlineSubsystemKovo* Subsystem, const FBaseServiceKovo& Service, const TSharedRef<IHttpRequest>& Request, FString& OutError);

	/**
	 * The end of a status query's answer: bPassed and Result are its connection check, Content its
	 * body read as JSON. A passed answer is logged and each object element of its JSON array handed
	 * to Read; a failure is logged. True when the answer was read; else OutError says why.
	 */
	bool ReadStatusAnswer(bool bPassed, const FKovoQueryResult& Result, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
		const TSharedPtr<FJsonValue>& Content, const TFunction<void(const FJsonObject& Element)>& Read, FString& OutError);

	/**
	 * The bulk status URL: base, path, then one "serviceId=" per id, each percent-encoded. A
	 * template that already holds a query gets "&" in place of "?".
	 */
	inline FString BuildBulkStatusUrl(const FString& BaseUrl, const FString& Path, const TArray<FString>& ServiceIds)
	{
		FString Url = BaseUrl + Path;
		for (const FString& Id : ServiceIds)
		{
			if (!Url.Contains(TEXT("?"), ESearchCase::CaseSensitive))
			{
				Url += TEXT("?");
			}
			else if (!Url.EndsWith(TEXT("?"), ESearchCase::CaseSensitive) && !Url.EndsWith(TEXT("&"), ESearchCase::CaseSensitive))
			{
				Url += TEXT("&");
			}
			Url += TEXT("serviceId=") + FPlatformHttp::UrlEncode(Id);
		}
		return Url;
	}

	/** The whole milliseconds of a JSON number. False when not a finite number of zero or more. */
	inline bool WholeMilliseconds(double Number, uint64& OutMs)
	{
		if (!(Number >= 0.0) || Number != Number)
		{
			return false;
		}
		// Beyond this no time span or date can hold it anyway.
		OutMs = Number >= 9.0e15 ? static_cast<uint64>(9.0e15) : static_cast<uint64>(Number);
		return true;
	}

	/**
	 * "timeToShutdownInMs" as a JSON number or as text. bStrict takes a text only when it is
	 * wholly numeric (sign, digits, one decimal point); otherwise its leading digits count. A
	 * negative value, or a text with no digits, gives nothing.
	 */
	inline bool ReadTimeToShutdownMs(const FJsonObject& Object, bool bStrict, uint64& OutMs)
	{
		const TSharedPtr<FJsonValue> Field = Object.TryGetField(TEXT("timeToShutdownInMs"));
		if (!Field.IsValid())
		{
			return false;
		}
		double Number = 0.0;
		if (Field->Type == EJson::Number && Field->TryGetNumber(Number))
		{
			return WholeMilliseconds(Number, OutMs);
		}
		FString Text;
		if (!Field->TryGetString(Text))
		{
			return false;
		}
		Text.TrimStartAndEndInline();
		if (bStrict && !Text.IsNumeric())
		{
			return false;
		}
		int32 Index = 0;
		if (Index < Text.Len() && (Text[Index] == TEXT('+') || Text[Index] == TEXT('-')))
		{
			if (Text[Index] == TEXT('-'))
			{
				return false;
			}
			++Index;
		}
		uint64 Value = 0;
		bool bAnyDigit = false;
		for (; Index < Text.Len() && Text[Index] >= TEXT('0') && Text[Index] <= TEXT('9'); ++Index)
		{
			bAnyDigit = true;
			Value = Value > 900000000000000ULL ? 9000000000000000ULL : Value * 10 + static_cast<uint64>(Text[Index] - TEXT('0'));
		}
		if (!bAnyDigit)
		{
			return false;
		}
		OutMs = FMath::Min<uint64>(Value, 9000000000000000ULL);
		return true;
	}

	/** The status text of an element: "UP", "DOWN", "RESTRICTED" in any case. */
	template <typename EnumType>
	bool ParseStatusText(const FString& Text, EnumType& OutStatus)
	{
		if (Text.Equals(TEXT("UP"), ESearchCase::IgnoreCase))
		{
			OutStatus = EnumType::Online;
			return true;
		}
		if (Text.Equals(TEXT("DOWN"), ESearchCase::IgnoreCase))
		{
			OutStatus = EnumType::Offline;
			return true;
		}
		if (Text.Equals(TEXT("RESTRICTED"), ESearchCase::IgnoreCase))
		{
			OutStatus = EnumType::Restricted;
			return true;
		}
		return false;
	}
}
