#include "OnlineMessageKovo.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
void SerializeIdField(FJsonSerializerBase& Serializer, const TCHAR* Name, TSharedRef<const FUniqueNetId>& Id)
{
	FString Text = Id->ToString();
	Serializer.Serialize(Name, Text);
	if (Serializer.IsLoading())
	{
		Id = MakeShared<FStringNetId>(Text);
	}
}

/** An inbox answer's headers, when it is a list. */
struct FInboxRecords
{
	bool bList = false;
	TArray<TSharedRef<FOnlineMessageHeaderKovo>> Headers;
};

void ReadInboxRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FInboxRecords& Out)
{
	// Only an array is a listing: anything else would read as an empty inbox.
	const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
	if (!Content.IsValid() || Content->Type != EJson::Array || !Content->TryGetArray(Elements) || !Elements)
	{
		return;
	}
	Out.bList = true;
	Out.Headers.Reserve(Elements->Num());
	for (const TSharedPtr<FJsonValue>& Element : *Elements)
	{
		const TSharedPtr<FJsonObject> HeaderObject = Element.IsValid() && Element->Type == EJson::Object ? Element->AsObject() : nullptr;
		if (HeaderObject.IsValid())
		{
			TSharedRef<FOnlineMessageHeaderKovo> Header = MakeShared<FOnlineMessageHeaderKovo>(FString(), FString());
			Header->FromJson(HeaderObject);
			Out.Headers.Add(Header);
		}
	}
}

using FInboxRead = TKovoRecordsRead<FInboxRecords, &ReadInboxRecords>;
} // namespace

void FOnlineMessageHeaderKovo::SerializeIds(FJsonSerializerBase& Serializer)
{
	SerializeIdField(Serializer, TEXT("fromDravikId"), FromUserId);
	Serializer.Serialize(TEXT("fromName"), FromName);
	SerializeIdField(Serializer, TEXT("messageId"), MessageId);
}

void FOnlineMessageKovo::SerializeId(FJsonSerializerBase& Serializer)
{
	SerializeIdField(Serializer, TEXT("messageId"), MessageId);
}

FOnlineMessagesKovo::FOnlineMessagesKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineMessagesKovo"))
	, EnumerateMessagesUrl(TEXT("/api/messaging/`id/inbox"))
	, ReadMessageUrl(TEXT("/api/messaging/`id/inbox/`messageId"))
	, SendMessageUrl(TEXT("/api/messaging/`id/outbox"))
	, DeleteMessageUrl(TEXT("/api/messaging/`id/inbox/`messageId"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EnumerateMessagesUrl"), EnumerateMessagesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ReadMessageUrl"), ReadMessageUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendMessageUrl"), SendMessageUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeleteMessageUrl"), DeleteMessageUrl);
}

FUniqueNetIdPtr FOnlineMessagesKovo::GetUserId(int32 LocalUserNum) const
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	return UserId.IsValid() && UserId->IsValid() ? UserId : nullptr;
}

bool FOnlineMessagesKovo::CanStartRequest(int32 LocalUserNum, FUniqueNetIdPtr& OutUserId, FString& OutError) const
{
	OutError.Empty();
	if (LocalUserNum != 0)
	{
		OutError = FString::Printf(TEXT("Invalid LocalUserNum=%d"), LocalUserNum);
		return false;
	}
	OutUserId = GetUserId(LocalUserNum);
	if (!OutUserId.IsValid())
	{
		OutError = TEXT("Invalid userid");
		return false;
	}
	for (const auto& Pending : PendingRequests)
	{
		// A request of an account that logged out meanwhile does not hold up the next one.
		if (Pending.Value.LocalUserNum == LocalUserNum && Pending.Value.UserId == OutUserId->ToString())
		{
			OutError = FString::Printf(TEXT("Already pending for LocalUserNum=%d"), LocalUserNum);
			return false;
		}
	}
	return true;
}

bool FOnlineMessagesKovo::StartRequest(const TCHAR* Name, int32 LocalUserNum, const FString& MessageId, const FString& Template, const TCHAR* Verb,
	const FString& Body, void (FOnlineMessagesKovo::*Completion)(FHttpRequestPtr, FHttpResponsePtr, bool), FString& OutError,
	void (*ReadOffGameThread)(IHttpRequest& Request))
{
	FUniqueNetIdPtr UserId;
	if (!CanStartRequest(LocalUserNum, UserId, OutError))
	{
		return false;
	}
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	PendingRequests.Add(Request, FMessageRequestKovo{LocalUserNum, FStringNetId(MessageId), UserId->ToString()});
	Request->OnProcessRequestComplete().BindThreadSafeSP(this, Completion);
	if (ReadOffGameThread)
	{
		ReadOffGameThread(*Request);
	}
	// Ids stay one path segment each.
	FString Path = Template.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(UserId->ToString()), ESearchCase::IgnoreCase);
	Path.ReplaceInline(TEXT("`messageId"), *OnlineServiceKovo::EncodePathSegment(MessageId), ESearchCase::IgnoreCase);
	Request->SetURL(GetBaseUrl() + Path);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(Verb);
	if (!Body.IsEmpty())
	{
		Request->SetContentAsString(Body);
	}
	KOVO_LOG(Verbose, TEXT("Starting %s request."), Name);
	if (KovoSubsystem && KovoSubsystem->ProcessRequest(*this, *UserId, Request, OutError))
	{
		return true;
	}
	if (OutError.IsEmpty())
	{
		OutError = TEXT("No online subsystem");
	}
	Request->OnProcessRequestComplete().Unbind();
	PendingRequests.Remove(Request);
	return false;
}

bool FOnlineMessagesKovo::FinishRequest(const TCHAR* Name, ELogVerbosity::Type Verbosity, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
	bool bSucceeded, FMessageRequestKovo& OutPending, FString& OutError, TSharedPtr<FJsonValue>* OutContent)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(*(FString(TEXT("OnlineMessages.")) + Name)));
	}
	PendingRequests.RemoveAndCopyValue(Request, OutPending);
	FKovoQueryResult Result(false);
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		OutError = Result.ErrorMessage.ToString();
		if (OutError.IsEmpty())
		{
			OutError = TEXT("Request failed");
		}
		return false;
	}
	OnlineServiceKovo::LogRequestComplete(Verbosity, Name, Request, Response);
	// The caches answer for whoever is logged in at the number now: one account's inbox must
	// not show for the next.
	const FUniqueNetIdPtr Current = GetUserId(OutPending.LocalUserNum);
	if (Current.IsValid() && Current->ToString() != OutPending.UserId)
	{
		OutError = AnswerDroppedError(OutPending.UserId, OutPending.LocalUserNum);
		return false;
	}
	return true;
}

// ---- Inbox ---------------------------------------------------------------------------------

bool FOnlineMessagesKovo::EnumerateMessages(int32 LocalUserNum)
{
	FString Error;
	if (StartRequest(TEXT("EnumerateMessages"), LocalUserNum, FString(), EnumerateMessagesUrl, TEXT("GET"), FString(),
			&FOnlineMessagesKovo::EnumerateMessages_HttpRequestComplete, Error, &FInboxRead::ReadOffGameThread))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("EnumerateMessages request failed. %s"), *Error);
	TriggerOnEnumerateMessagesCompleteDelegates(LocalUserNum, false, Error);
	return false;
}

void FOnlineMessagesKovo::EnumerateMessages_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FMessageRequestKovo Pending;
	FString Error;
	bool bSuccess = false;
	TSharedPtr<FJsonValue> Content;
	if (FinishRequest(TEXT("EnumerateMessages"), ELogVerbosity::VeryVerbose, Request, Response, bSucceeded, Pending, Error, &Content))
	{
		const FUniqueNetIdPtr UserId = GetUserId(Pending.LocalUserNum);
		if (!UserId.IsValid())
		{
			Error = TEXT("Invalid userid");
		}
		else
		{
			FInboxRecords Records = FInboxRead::Take(Response, Content);
			const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
			// Anything but a list fails as it is read: the error quotes the answer.
			if (Records.bList || OnlineServiceKovo::ReadJsonArray(Content, Response, Elements, Error))
			{
				CachedHeaders.FindOrAdd(UserId->ToString()) = MoveTemp(Records.Headers);
				bSuccess = true;
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("EnumerateMessages request failed. %s"), *Error);
	}
	TriggerOnEnumerateMessagesCompleteDelegates(Pending.LocalUserNum, bSuccess, Error);
}

bool FOnlineMessagesKovo::ReadMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId)
{
	FString Error;
	if (!MessageId.IsValid())
	{
		Error = TEXT("Invalid message id");
	}
	else if (StartRequest(TEXT("ReadMessage"), LocalUserNum, MessageId.ToString(), ReadMessageUrl, TEXT("GET"), FString(),
				 &FOnlineMessagesKovo::ReadMessage_HttpRequestComplete, Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("ReadMessage request failed. %s"), *Error);
	TriggerOnReadMessageCompleteDelegates(LocalUserNum, false, FStringNetId(), Error);
	return false;
}

void FOnlineMessagesKovo::ReadMessage_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FMessageRequestKovo Pending;
	FString Error;
	bool bSuccess = false;
	TSharedPtr<FJsonValue> Content;
	if (FinishRequest(TEXT("ReadMessage"), ELogVerbosity::Verbose, Request, Response, bSucceeded, Pending, Error, &Content))
	{
		const FString WantedId = Pending.MessageId.ToString();
		// Read into a record of its own: the cache only ever holds whole messages, under the
		// id that was asked for.
		FOnlineMessageKovo Read(WantedId);
		TArray<uint8> Bytes;
		FOnlineMessagePayload Payload;
		if (!Read.FromJson(GetContentObject(Content)) || !FBase64::Decode(Read.Body, Bytes) || !Payload.FromBytes(Bytes))
		{
			Error = FString::Printf(TEXT("Invalid Json response. code=%d error=%s"), Response->GetResponseCode(), *Response->GetContentAsString());
		}
		else if (const TSharedPtr<FOnlineMessageKovo> Cached = FindCachedMessage(Pending.LocalUserNum, WantedId, true))
		{
			if (!Read.MessageId->ToString().Equals(WantedId, ESearchCase::IgnoreCase))
			{
				KOVO_LOG(Warning, TEXT("ReadMessage answer names message %s; kept as %s"), *Read.MessageId->ToString(), *WantedId);
			}
			Cached->Payload = Payload;
			Cached->Body.Empty();
			bSuccess = true;
		}
		else
		{
			// The user logged out while the read was on its way.
			Error = TEXT("Invalid userid");
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("ReadMessage request failed. %s"), *Error);
	}
	TriggerOnReadMessageCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.MessageId, Error);
}

bool FOnlineMessagesKovo::DeleteMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId)
{
	FString Error;
	if (!MessageId.IsValid())
	{
		Error = TEXT("Invalid message id");
	}
	else if (StartRequest(TEXT("DeleteMessage"), LocalUserNum, MessageId.ToString(), DeleteMessageUrl, TEXT("DELETE"), FString(),
				 &FOnlineMessagesKovo::DeleteMessage_HttpRequestComplete, Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("DeleteMessage request failed. %s"), *Error);
	TriggerOnDeleteMessageCompleteDelegates(LocalUserNum, false, FStringNetId(), Error);
	return false;
}

void FOnlineMessagesKovo::DeleteMessage_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FMessageRequestKovo Pending;
	FString Error;
	const bool bSuccess = FinishRequest(TEXT("DeleteMessage"), ELogVerbosity::Verbose, Request, Response, bSucceeded, Pending, Error);
	if (bSuccess)
	{
		// A delete the backend refused keeps what the user still has.
		RemoveCachedMessageHeader(Pending.LocalUserNum, Pending.MessageId.ToString());
		RemoveCachedMessage(Pending.LocalUserNum, Pending.MessageId.ToString());
	}
	else
	{
		KOVO_LOG(Warning, TEXT("DeleteMessage request failed. %s"), *Error);
	}
	TriggerOnDeleteMessageCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.MessageId, Error);
}

// ---- Outbox --------------------------------------------------------------------------------

bool FOnlineMessagesKovo::SendMessage(int32 LocalUserNum, const TArray<FUniqueNetIdRef>& RecipientIds, const FString& MessageType, const FOnlineMessagePayload& Payload)
{
	TArray<uint8> Bytes;
	Payload.ToBytes(Bytes);
	FOnlineMessageSendKovo Send;
	Send.Type = MessageType;
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	Send.FromName = Identity.IsValid() ? Identity->GetPlayerNickname(LocalUserNum) : FString();
	Send.Body = FBase64::Encode(Bytes);
	for (const FUniqueNetIdRef& Recipient : RecipientIds)
	{
		if (Recipient->IsValid())
		{
			Send.ToAccountIds.Add(Recipient->ToString());
		}
		else
		{
			KOVO_LOG(Warning, TEXT("Skipping invalid recipient. %s"), *Recipient->ToDebugString());
		}
	}
	FString Error;
	if (StartRequest(TEXT("SendMessage"), LocalUserNum, FString(), SendMessageUrl, TEXT("POST"), Send.ToJson(true),
			&FOnlineMessagesKovo::SendMessage_HttpRequestComplete, Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("SendMessage request failed. %s"), *Error);
	TriggerOnSendMessageCompleteDelegates(LocalUserNum, false, Error);
	return false;
}

void FOnlineMessagesKovo::SendMessage_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FMessageRequestKovo Pending;
	FString Error;
	const bool bSuccess = FinishRequest(TEXT("SendMessage"), ELogVerbosity::Verbose, Request, Response, bSucceeded, Pending, Error);
	if (!bSuccess)
	{
		KOVO_LOG(Warning, TEXT("SendMessage request failed. %s"), *Error);
	}
	TriggerOnSendMessageCompleteDelegates(Pending.LocalUserNum, bSuccess, Error);
}

// ---- Caches --------------------------------------------------------------------------------

bool FOnlineMessagesKovo::GetCachedMessageHeaders(int32 LocalUserNum, TArray<TSharedRef<FOnlineMessageHeader>>& OutHeaders)
{
	OutHeaders.Empty();
	const FUniqueNetIdPtr UserId = GetUserId(LocalUserNum);
	const TArray<TSharedRef<FOnlineMessageHeaderKovo>>* Headers = UserId.IsValid() ? CachedHeaders.Find(UserId->ToString()) : nullptr;
	if (!Headers)
	{
		return false;
	}
	for (const TSharedRef<FOnlineMessageHeaderKovo>& Header : *Headers)
	{
		OutHeaders.Add(Header);
	}
	return true;
}

TSharedPtr<FOnlineMessage> FOnlineMessagesKovo::GetCachedMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId)
{
	return FindCachedMessage(LocalUserNum, MessageId.ToString(), false);
}

TSharedPtr<FOnlineMessageKovo> FOnlineMessagesKovo::FindCachedMessage(int32 LocalUserNum, const FString& MessageId, bool bAdd)
{
	const FUniqueNetIdPtr UserId = GetUserId(LocalUserNum);
	if (!UserId.IsValid())
	{
		return nullptr;
	}
	TArray<TSharedRef<FOnlineMessageKovo>>* Messages = CachedMessages.Find(UserId->ToString());
	if (!Messages)
	{
		if (!bAdd)
		{
			return nullptr;
		}
		Messages = &CachedMessages.Add(UserId->ToString(), TArray<TSharedRef<FOnlineMessageKovo>>());
	}
	for (const TSharedRef<FOnlineMessageKovo>& Message : *Messages)
	{
		if (Message->MessageId->ToString() == MessageId)
		{
			return Message;
		}
	}
	if (!bAdd)
	{
		return nullptr;
	}
	TSharedRef<FOnlineMessageKovo> Added = MakeShared<FOnlineMessageKovo>(MessageId);
	Messages->Add(Added);
	return Added;
}

bool FOnlineMessagesKovo::RemoveCachedMessageHeader(int32 LocalUserNum, const FString& MessageId)
{
	const FUniqueNetIdPtr UserId = GetUserId(LocalUserNum);
	TArray<TSharedRef<FOnlineMessageHeaderKovo>>* Headers = UserId.IsValid() ? CachedHeaders.Find(UserId->ToString()) : nullptr;
	if (!Headers)
	{
		return false;
	}
	for (int32 Index = 0; Index < Headers->Num(); ++Index)
	{
		if ((*Headers)[Index]->MessageId->ToString() == MessageId)
		{
			Headers->RemoveAt(Index);
			return true;
		}
	}
	return false;
}

bool FOnlineMessagesKovo::RemoveCachedMessage(int32 LocalUserNum, const FString& MessageId)
{
	const FUniqueNetIdPtr UserId = GetUserId(LocalUserNum);
	TArray<TSharedRef<FOnlineMessageKovo>>* Messages = UserId.IsValid() ? CachedMessages.Find(UserId->ToString()) : nullptr;
	if (!Messages)
	{
		return false;
	}
	for (int32 Index = 0; Index < Messages->Num(); ++Index)
	{
		if ((*Messages)[Index]->MessageId->ToString() == MessageId)
		{
			Messages->RemoveAt(Index);
			return true;
		}
	}
	return false;
}
