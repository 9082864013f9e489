// Small helpers shared by the identity's request operations.
#pragma once

#include "CoreMinimal.h"
#include "Strings/StringConv.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

namespace IdentityKovoRequests
{
	inline FString GetRequestUrl(const FHttpRequestPtr& Request)
	{
		return Request.IsValid() ? Request->GetURL() : FString();
	}

	inline int32 GetResponseCode(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetResponseCode() : 0;
	}

	inline FString GetResponseBody(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetContentAsString() : FString();
	}

	/** What a "request complete" line shows of an identity answer: never its content. */
	inline FString GetLoggableResponse(const FString& Body)
	{
		return FOnlineSubsystemKovo::FilterResponseStr(FOnlineIdentityKovo::GetLoggableIdentityPayload(Body), TArray<FString>());
	}

	/** Text read as one JSON object; false when it is not one. */
	inline bool ReadJsonObject(const FString& Text, TSharedPtr<FJsonObject>& OutObject)
	{
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
		return FJsonSerializer::Deserialize(Reader, OutObject) && OutObject.IsValid();
	}

	inline FPendingUserRequestKovo MakePendingUserRequest(int32 LocalUserNum, const FUniqueNetId& UserId, bool bLoginStep)
	{
		FPendingUserRequestKovo Pending;
		Pending.LocalUserNum = LocalUserNum;
		Pending.UserId = FUniqueNetIdString(UserId.ToString());
		Pending.bLoginStep = bLoginStep;
		return Pending;
	}

	/** Longest token and longest id or name an answer may hold. */
	inline constexpr int32 MaxTokenLength = 64 * 1024;
	inline constexpr int32 MaxIdLength = 1024;

	/**
	 * Empty when Value may be used as an id (in URLs and as a map key); else why not. A
	 * replacement character stands for bytes that were not UTF-8.
	 */
	inline FString GetIdTooLongError(const TCHAR* Field)
	{
		return FString::Printf(TEXT("Invalid response: %s is longer than %d characters"), Field, MaxIdLength);
	}

	inline FString CheckAnswerId(const TCHAR* Field, const FString& Value)
	{
		if (Value.Len() > MaxIdLength)
		{
			return GetIdTooLongError(Field);
		}
		for (const TCHAR Char : Value)
		{
			if (Char < 0x20 || Char == 0x7f || Char == 0xFFFD)
			{
				return FString::Printf(TEXT("Invalid response: %s holds a control character or bytes that are not UTF-8"), Field);
			}
		}
		return FString();
	}

	/**
	 * Whether a string field's text is longer than MaxLength characters, told from its size as
	 * parsed where that settles it (UTF-16 has at least one unit per three bytes of UTF-8, and
	 * never more units than bytes), so that a megabyte is not made into text only to be refused.
	 */
	inline bool IsStringFieldLongerThan(const FJsonObject& Object, const TCHAR* Field, int32 MaxLength)
	{
		const TSharedPtr<FJsonValue> Value = Object.TryGetField(Field);
		const FJsonValueString* String = Value.IsValid() && Value->Type == EJson::String ? dynamic_cast<const FJsonValueString*>(Value.Get()) : nullptr;
		if (String == nullptr)
		{
			FString Text;
			return Object.TryGetStringField(Field, Text) && Text.Len() > MaxLength;
		}
		const int64 Size = static_cast<int64>(String->GetUtf8().size());
		if (Size <= MaxLength || Size > 3 * static_cast<int64>(MaxLength))
		{
			return Size > MaxLength;
		}
		FString Text;
		String->TryGetString(Text);
		return Text.Len() > MaxLength;
	}

	/**
	 * The refusal ReadTokenGrant's checks give a grant with a token or an id over its limit, found
	 * without reading the oversized text; empty when no field is over.
	 */
	inline FString FindOversizedGrantField(const FJsonObject& Object)
	{
		if (IsStringFieldLongerThan(Object, TEXT("access_token"), MaxTokenLength) || IsStringFieldLongerThan(Object, TEXT("refresh_token"), MaxTokenLength))
		{
			return FString::Printf(TEXT("Invalid response: a token is longer than %d characters"), MaxTokenLength);
		}
		if (IsStringFieldLongerThan(Object, TEXT("account_id"), MaxIdLength))
		{
			return GetIdTooLongError(TEXT("account_id"));
		}
		if (IsStringFieldLongerThan(Object, TEXT("client_id"), MaxIdLength))
		{
			// The account id's own refusal comes first.
			FString AccountId;
			Object.TryGetStringField(TEXT("account_id"), AccountId);
			const FString AccountIdError = CheckAnswerId(TEXT("account_id"), AccountId);
			return AccountIdError.IsEmpty() ? GetIdTooLongError(TEXT("client_id")) : AccountIdError;
		}
		return FString();
	}

	/**
	 * A token grant read from an answer's JSON; false, with the reason in OutError, when it is no
	 * usable one. A grant for a user must name the account; one for a client names none.
	 */
	inline bool ReadTokenGrant(const TSharedPtr<FJsonValue>& Content, bool bRequireAccountId, FAuthTokenKovo& OutToken, FString& OutError)
	{
		const TSharedPtr<FJsonObject> Object = FBaseServiceKovo::GetContentObject(Content);
		if (!Object.IsValid())
		{
			OutError = TEXT("Invalid response payload");
			return false;
		}
		OutError = FindOversizedGrantField(*Object);
		if (!OutError.IsEmpty())
		{
			OutToken = FAuthTokenKovo();
			return false;
		}
		OutToken.FromJson(Object);
		if (OutToken.AccessToken.Len() > MaxTokenLength || OutToken.RefreshToken.Len() > MaxTokenLength)
		{
			OutError = FString::Printf(TEXT("Invalid response: a token is longer than %d characters"), MaxTokenLength);
			OutToken = FAuthTokenKovo();
			return false;
		}
		for (const auto& [Field, Value] : {std::pair<const TCHAR*, const FString*>(TEXT("account_id"), &OutToken.AccountId),
				 std::pair<const TCHAR*, const FString*>(TEXT("client_id"), &OutToken.ClientId)})
		{
			OutError = CheckAnswerId(Field, *Value);
			if (!OutError.IsEmpty())
			{
				OutToken = FAuthTokenKovo();
				return false;
			}
		}
		if (bRequireAccountId && OutToken.AccountId.IsEmpty())
		{
			OutError = TEXT("No user id");
			return false;
		}
		if (OutToken.AccessToken.IsEmpty())
		{
			OutError = TEXT("No auth token");
			return false;
		}
		return true;
	}

	/**
	 * Text.Contains(TEXT("errorcode="), ESearchCase::IgnoreCase), found from each '=': a backend's
	 * megabyte of 'e' would otherwise be compared at every position.
	 */
	inline bool HasErrorCodeKey(const FString& Text)
	{
		static constexpr TCHAR Key[] = TEXT("errorcode");
		constexpr SIZE_T KeyLength = sizeof(Key) / sizeof(Key[0]) - 1;
		const std::u16string_view View = Text.GetView();
		for (SIZE_T From = 0; From < View.size();)
		{
			const SIZE_T Found = StringConv::FindUnit(View.substr(From), TEXT('='));
			if (Found == std::u16string_view::npos)
			{
				break;
			}
			const SIZE_T Index = From + Found;
			From = Index + 1;
			if (Index < KeyLength)
			{
				continue;
			}
			SIZE_T Matched = 0;
			while (Matched < KeyLength && FChar::ToLower(View[Index - KeyLength + Matched]) == Key[Matched])
			{
				++Matched;
			}
			if (Matched == KeyLength)
			{
				return true;
			}
		}
		return false;
	}

	/** A body that does not parse: the caller gets it in OutError; the log, like for every identity body, does not. */
	inline void SetInvalidPayloadError(const FString& Body, FString& OutError, FString& OutLoggedError)
	{
		OutError = FString::Printf(TEXT("Invalid response payload=%s"), *Body);
		OutLoggedError = FString::Printf(TEXT("Invalid response payload=%s"), *GetLoggableResponse(Body));
	}

	using OnlineServiceKovo::ReplaceUrlParam;

	/** Takes the entry of Request out of a map that holds its requests weakly. */
	template <typename ValueType>
	bool TakePending(TMap<TWeakPtr<IHttpRequest>, ValueType>& Map, const FHttpRequestPtr& Request, ValueType& OutValue)
	{
		return Request.IsValid() && Map.RemoveAndCopyValue(TWeakPtr<IHttpRequest>(Request), OutValue);
	}

	/** Takes the entry of Request out of a map that holds its requests strongly. */
	template <typename ValueType>
	bool TakePending(TMap<FHttpRequestPtr, ValueType>& Map, const FHttpRequestPtr& Request, ValueType& OutValue)
	{
		return Request.IsValid() && Map.RemoveAndCopyValue(Request, OutValue);
	}
}
