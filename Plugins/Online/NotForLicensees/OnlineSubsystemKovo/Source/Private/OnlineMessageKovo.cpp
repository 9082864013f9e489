#include "OnlineMessageKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineMessagesKovo::FOnlineMessagesKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineMessagesKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EnumerateMessagesUrl"), EnumerateMessagesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ReadMessageUrl"), ReadMessageUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendMessageUrl"), SendMessageUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeleteMessageUrl"), DeleteMessageUrl);
}

bool FOnlineMessagesKovo::EnumerateMessages(int32 /*LocalUserNum*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineMessagesKovo::EnumerateMessages"));
	return false;
}

bool FOnlineMessagesKovo::GetCachedMessageHeaders(int32 /*LocalUserNum*/, TArray<TSharedRef<FOnlineMessageHeader>>& OutHeaders)
{
	// Nothing is cached until messages are enumerated.
	OutHeaders.Empty();
	return false;
}

bool FOnlineMessagesKovo::ClearMessageHeaders(int32 /*LocalUserNum*/)
{
	return true;
}

bool FOnlineMessagesKovo::ReadMessage(int32 /*LocalUserNum*/, const FUniqueMessageId& /*MessageId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineMessagesKovo::ReadMessage"));
	return false;
}

TSharedPtr<FOnlineMessage> FOnlineMessagesKovo::GetCachedMessage(int32 /*LocalUserNum*/, const FUniqueMessageId& /*MessageId*/)
{
	return nullptr;
}

bool FOnlineMessagesKovo::ClearMessage(int32 /*LocalUserNum*/, const FUniqueMessageId& /*MessageId*/)
{
	return true;
}

bool FOnlineMessagesKovo::ClearMessages(int32 /*LocalUserNum*/)
{
	return true;
}

bool FOnlineMessagesKovo::SendMessage(int32 /*LocalUserNum*/, const TArray<FUniqueNetIdRef>& /*RecipientIds*/, const FString& /*MessageType*/, const FOnlineMessagePayload& /*Payload*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineMessagesKovo::SendMessage"));
	return false;
}

bool FOnlineMessagesKovo::DeleteMessage(int32 /*LocalUserNum*/, const FUniqueMessageId& /*MessageId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineMessagesKovo::DeleteMessage"));
	return false;
}
