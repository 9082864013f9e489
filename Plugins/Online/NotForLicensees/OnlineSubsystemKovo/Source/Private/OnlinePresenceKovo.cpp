#include "OnlinePresenceKovo.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "Interfaces/VoiceInterface.h"
#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSessionSettings.h"
#include "OnlineSubsystemKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
const TCHAR* const ReservedKeys[] = {TEXT("AppId"), TEXT("Platform"), TEXT("ResourceKey")};

bool IsReservedKey(const FString& Key)
{
	for (const TCHAR* Reserved : ReservedKeys)
	{
		if (Key.Equals(Reserved, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

bool SamePresence(const FXmppUserPresence& A, const FXmppUserPresence& B)
{
	return A.Status == B.Status && A.bIsAvailable == B.bIsAvailable && A.AppId.Equals(B.AppId, ESearchCase::IgnoreCase)
		&& A.Platform.Equals(B.Platform, ESearchCase::IgnoreCase) && A.StatusStr.Equals(B.StatusStr, ESearchCase::IgnoreCase) && A.UserJid == B.UserJid;
}
} // namespace

FOnlinePresenceKovo::FOnlinePresenceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePresenceKovo"))
{
}

const TCHAR* FOnlinePresenceKovo::StateToString(int32 State)
{
	static const TCHAR* const Names[] = {TEXT("Online"), TEXT("Offline"), TEXT("Away"), TEXT("ExtendedAway"), TEXT("DoNotDisturb"), TEXT("Chat")};
	return State >= 0 && State < 6 ? Names[State] : TEXT("");
}

// ---- Status text ---------------------------------------------------------------------------

FString FOnlinePresenceKovo::BuildStatusText(const FOnlineUserPresenceStatus& Status) const
{
	bool bIsPlaying = false;
	bool bIsJoinable = false;
	FString SessionId;
	const IOnlineSessionPtr Sessions = KovoSubsystem ? KovoSubsystem->GetSessionInterface() : nullptr;
	if (const FNamedOnlineSession* Session = Sessions.IsValid() ? Sessions->GetNamedSession(FName(TEXT("Game"))) : nullptr)
	{
		const EOnlineSessionState::Type State = Session->SessionState;
		if (State != EOnlineSessionState::NoSession && State != EOnlineSessionState::Creating && State != EOnlineSessionState::Destroying)
		{
			const FOnlineSessionSettings& Settings = Session->SessionSettings;
			bool bPublic = false;
			bool bFriends = false;
			bool bInvitesAllowed = false;
			bool bInviteOnly = false;
			if (Settings.bAllowJoinInProgress || (State != EOnlineSessionState::Starting && State != EOnlineSessionState::InProgress))
			{
				bPublic = Settings.bShouldAdvertise || Settings.bAllowJoinViaPresence;
				bFriends = Settings.bAllowJoinViaPresenceFriendsOnly;
				bInvitesAllowed = Settings.bAllowInvites;
				bInviteOnly = !bPublic && !bFriends && bInvitesAllowed;
			}
			if (Session->SessionInfo.IsValid())
			{
				bIsPlaying = true;
				SessionId = Session->GetSessionIdStr();
				bIsJoinable = (bPublic || bFriends) && !bInviteOnly && bInvitesAllowed;
			}
		}
	}
	const IOnlineVoicePtr Voice = KovoSubsystem ? KovoSubsystem->GetVoiceInterface() : nullptr;
	const bool bHasVoice = Voice.IsValid() && Voice->IsHeadsetPresent(0);

	TSharedRef<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetStringField(TEXT("Status"), Status.StatusStr);
	Object->SetBoolField(TEXT("bIsPlaying"), bIsPlaying);
	Object->SetBoolField(TEXT("bIsJoinable"), bIsJoinable);
	Object->SetBoolField(TEXT("bHasVoiceSupport"), bHasVoice);
	Object->SetStringField(TEXT("SessionId"), SessionId);
	TArray<TSharedPtr<FJsonValue>> Properties;
	for (const auto& Property : Status.Properties)
	{
		if (IsReservedKey(Property.Key))
		{
			continue;
		}
		TSharedRef<FJsonObject> Element = Property.Value.ToJson();
		Element->SetStringField(TEXT("Name"), Property.Key);
		Properties.Add(MakeShared<FJsonValueObject>(Element));
	}
	Object->SetArrayField(TEXT("Properties"), MoveTemp(Properties));

	FString Text;
	TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text);
	FJsonSerializer::Serialize(Object, Writer);
	return Text;
}

void FOnlinePresenceKovo::BuildFromXmpp(const FXmppUserPresence& Xmpp, FOnlineUserPresenceKovo& Out) const
{
	Out.Reset();
	Out.XmppPresence = Xmpp;
	Out.bIsOnline = true;
	const int32 XmppStatus = static_cast<int32>(Xmpp.Status);
	if (XmppStatus >= 0 && XmppStatus <= 5)
	{
		Out.Status.State = static_cast<EOnlinePresenceState::Type>(XmppStatus);
		if (Xmpp.Status == EXmppPresenceStatus::Offline)
		{
			Out.bIsOnline = false;
		}
	}
	else
	{
		KOVO_LOG(Error, TEXT("Encountered unknown xmpp presence state, setting to offline"));
		Out.Status.State = EOnlinePresenceState::Offline;
	}
	Out.bIsPlayingThisGame = KovoSubsystem && KovoSubsystem->GetAppId().ToLower() == Xmpp.AppId.ToLower();

	TSharedPtr<FJsonObject> Object;
	TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Xmpp.StatusStr);
	if (!FJsonSerializer::Deserialize(Reader, Object) || !Object.IsValid())
	{
		Out.Status.StatusStr = Xmpp.StatusStr;
	}
	else
	{
		Object->TryGetStringField(TEXT("Status"), Out.Status.StatusStr);
		Object->TryGetBoolField(TEXT("bIsPlaying"), Out.bIsPlaying);
		Object->TryGetBoolField(TEXT("bIsJoinable"), Out.bIsJoinable);
		Object->TryGetBoolField(TEXT("bHasVoiceSupport"), Out.bHasVoiceSupport);
		FString SessionId;
		if (Object->TryGetStringField(TEXT("SessionId"), SessionId) && !SessionId.IsEmpty())
		{
			Out.SessionId = MakeShared<FStringNetId>(SessionId);
		}
		const TArray<TSharedPtr<FJsonValue>>* Properties = nullptr;
		if (Object->TryGetArrayField(TEXT("Properties"), Properties) && Properties)
		{
			Out.Status.Properties.Empty();
			for (const TSharedPtr<FJsonValue>& Element : *Properties)
			{
				const TSharedPtr<FJsonObject> PropertyObject = Element.IsValid() ? Element->AsObject() : nullptr;
				FString Name;
				FVariantData Value;
				if (PropertyObject.IsValid() && PropertyObject->TryGetStringField(TEXT("Name"), Name) && !Name.IsEmpty()
					&& Value.FromJson(PropertyObject.ToSharedRef()))
				{
					Out.Status.Properties.Add(Name, Value);
				}
			}
		}
	}
	Out.Status.Properties.Add(TEXT("AppId"), FVariantData(Xmpp.AppId));
	Out.Status.Properties.Add(TEXT("Platform"), FVariantData(Xmpp.Platform.ToLower()));
	Out.Status.Properties.Add(TEXT("ResourceKey"), FVariantData(Xmpp.UserJid.Resource));
}

// ---- Publishing ----------------------------------------------------------------------------

void FOnlinePresenceKovo::SetPresence(const FUniqueNetId& User, const FOnlineUserPresenceStatus& Status, const FOnPresenceTaskCompleteDelegate& Delegate)
{
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(User) : nullptr;
	const bool bLoggedIn = Connection.IsValid() && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn;
	const bool bOffline = Status.State == EOnlinePresenceState::Offline;

	TSharedRef<FOnlineUserPresenceKovo>& Entry = CachedPresence.FindOrAdd(User.ToString(), MakeShared<FOnlineUserPresenceKovo>());
	Entry->Status.StatusStr = Status.StatusStr;
	Entry->Status.State = Status.State;
	Entry->Status.Properties = Status.Properties;

	if (!bLoggedIn && !bOffline)
	{
		// Kept in the cache: the login's handler publishes it once the connection is up.
		StatusAwaitingLogin.Add(User.ToString(), Status);
		KOVO_LOG(Warning, TEXT("FOnlinePresenceKovo::SetPresence - not connected, logging in to XMPP for user=%s; the presence is sent once connected"), *User.ToString());
		if (const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr)
		{
			Identity->LoginXmpp(User);
		}
		Delegate.ExecuteIfBound(User, false);
		return;
	}

	StatusAwaitingLogin.Remove(User.ToString());
	bool bSuccess = true;
	const IXmppPresencePtr XmppPresence = Connection.IsValid() ? Connection->Presence() : nullptr;
	if (bLoggedIn && XmppPresence.IsValid())
	{
		const FXmppUserPresence Current = XmppPresence->GetPresence();
		FXmppUserPresence Next = Current;
		Next.bIsAvailable = true;
		Entry->bIsOnline = true;
		Next.Status = static_cast<EXmppPresenceStatus::Type>(static_cast<int32>(Status.State));
		if (bOffline)
		{
			Next.bIsAvailable = false;
			Entry->bIsOnline = false;
		}
		Next.StatusStr = BuildStatusText(Status);
		if (!SamePresence(Current, Next))
		{
			if (XmppPresence->UpdatePresence(Next))
			{
				TriggerOnPresenceReceivedDelegates(User, Entry);
			}
			else
			{
				KOVO_LOG(Warning, TEXT("FOnlinePresenceKovo::SetPresence - the XMPP presence refused the update for user=%s"), *User.ToString());
				bSuccess = false;
			}
		}
	}
	else if (bLoggedIn)
	{
		bSuccess = false;
	}
	Delegate.ExecuteIfBound(User, bSuccess);

	if (bLoggedIn && bOffline)
	{
		if (const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr)
		{
			Identity->LogoutXmpp(User);
		}
	}
}

void FOnlinePresenceKovo::QueryPresence(const FUniqueNetId& User, const FOnPresenceTaskCompleteDelegate& Delegate)
{
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(User) : nullptr;
	if (const IXmppPresencePtr Presence = Connection.IsValid() ? Connection->Presence() : nullptr)
	{
		Presence->QueryPresence(User.ToString());
	}
	Delegate.ExecuteIfBound(User, true);
}

EOnlineCachedResult::Type FOnlinePresenceKovo::GetCachedPresence(const FUniqueNetId& User, TSharedPtr<FOnlineUserPresence>& OutPresence)
{
	if (const TSharedRef<FOnlineUserPresenceKovo>* Presence = CachedPresence.Find(User.ToString()))
	{
		OutPresence = *Presence;
		return EOnlineCachedResult::Success;
	}
	return EOnlineCachedResult::NotFound;
}

EOnlineCachedResult::Type FOnlinePresenceKovo::GetCachedPresenceForApp(const FUniqueNetId& LocalUserId, const FUniqueNetId& User, const FString& AppId, TSharedPtr<FOnlineUserPresence>& OutPresence)
{
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(LocalUserId) : nullptr;
	const IXmppPresencePtr Presence = Connection.IsValid() ? Connection->Presence() : nullptr;
	if (!Presence.IsValid())
	{
		return EOnlineCachedResult::NotFound;
	}
	TArray<FXmppUserPresencePtr> Roster;
	Presence->GetRosterPresence(User.ToString(), Roster);
	for (const FXmppUserPresencePtr& Entry : Roster)
	{
		if (Entry.IsValid() && Entry->bIsAvailable && Entry->AppId.Equals(AppId, ESearchCase::IgnoreCase))
		{
			TSharedRef<FOnlineUserPresenceKovo> Built = MakeShared<FOnlineUserPresenceKovo>();
			BuildFromXmpp(*Entry, *Built);
			OutPresence = Built;
			return EOnlineCachedResult::Success;
		}
	}
	return EOnlineCachedResult::NotFound;
}

// ---- XMPP ----------------------------------------------------------------------------------

void FOnlinePresenceKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlinePresenceKovo::HandleXmppConnectionCreated"));
	if (const IXmppPresencePtr Presence = Connection->Presence())
	{
		XmppPresenceHandle = Presence->OnPresenceReceived().AddThreadSafeSP(this, &FOnlinePresenceKovo::OnXmppPresenceReceived);
	}
	XmppLoginChangedHandle = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlinePresenceKovo::OnXmppLoginChanged);
}

void FOnlinePresenceKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlinePresenceKovo::HandleXmppConnectionRemoved"));
	if (const IXmppPresencePtr Presence = Connection->Presence())
	{
		Presence->OnPresenceReceived().Remove(XmppPresenceHandle);
	}
	Connection->OnLoginChanged().Remove(XmppLoginChangedHandle);
}

void FOnlinePresenceKovo::HandleLoginChanged(const FUniqueNetId& /*UserId*/, ELoginStatus::Type LoginStatus)
{
	if (LoginStatus == ELoginStatus::NotLoggedIn)
	{
		CachedPresence.Empty();
		StatusAwaitingLogin.Empty();
	}
}

void FOnlinePresenceKovo::OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState)
{
	const FStringNetId User(UserJid.Id);
	TSharedRef<FOnlineUserPresenceKovo> Entry = CachedPresence.FindOrAdd(UserJid.Id, MakeShared<FOnlineUserPresenceKovo>());
	if (LoginState == EXmppLoginStatus::LoggedIn)
	{
		Entry->bIsOnline = true;
		Entry->Status.State = EOnlinePresenceState::Online;
		FOnlineUserPresenceStatus Status = Entry->Status;
		// A status the game set before the connection was up was promised to go out with it.
		StatusAwaitingLogin.RemoveAndCopyValue(UserJid.Id, Status);
		SetPresence(User, Status, FOnPresenceTaskCompleteDelegate());
		return;
	}
	if (LoginState != EXmppLoginStatus::LoggedOut)
	{
		return;
	}
	Entry->bIsOnline = false;
	Entry->Status.State = EOnlinePresenceState::Offline;
	TriggerOnPresenceReceivedDelegates(User, Entry);
	TArray<FString> Others;
	for (const auto& Cached : CachedPresence)
	{
		if (Cached.Key != UserJid.Id)
		{
			Others.Add(Cached.Key);
		}
	}
	for (const FString& Key : Others)
	{
		const TSharedRef<FOnlineUserPresenceKovo>* Other = CachedPresence.Find(Key);
		if (!Other)
		{
			continue;
		}
		const TSharedRef<FOnlineUserPresenceKovo> Record = *Other;
		FXmppUserPresence Gone;
		Gone.Status = EXmppPresenceStatus::Offline;
		BuildFromXmpp(Gone, *Record);
		TriggerOnPresenceReceivedDelegates(FStringNetId(Key), Record);
		CachedPresence.Remove(Key);
	}
	FOnlineUserPresenceStatus Status = Entry->Status;
	SetPresence(User, Status, FOnPresenceTaskCompleteDelegate());
}

void FOnlinePresenceKovo::OnXmppPresenceReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppUserPresence>& Presence)
{
	// The status text is not logged: a party's join information in it can carry the party's key.
	KOVO_LOG(Verbose, TEXT("FOnlinePresenceKovo::OnXmppPresenceReceived from=%s [%s] [%s] [%d chars]"), *FromJid.GetFullPath(), StateToString(static_cast<int32>(Presence->Status)),
		*Presence->SentTime.ToString(), Presence->StatusStr.Len());
	const FXmppUserJid& Own = Connection->GetUserJid();
	// The cache is keyed by account id, and accounts live on the own domain: the same id on
	// another domain is someone else and must not pass for that account.
	if (!FromJid.Domain.Equals(Own.Domain, ESearchCase::IgnoreCase)
		|| (FromJid.Id.Equals(Own.Id, ESearchCase::IgnoreCase) && FromJid.Resource.Equals(Own.Resource, ESearchCase::IgnoreCase)))
	{
		return;
	}
	TArray<FXmppUserPresencePtr> Roster;
	if (const IXmppPresencePtr XmppPresence = Connection->Presence())
	{
		XmppPresence->GetRosterPresence(FromJid.Id, Roster);
	}
	TArray<FXmppUserPresencePtr> Candidates;
	FXmppUserPresencePtr Chosen;
	for (const FXmppUserPresencePtr& Entry : Roster)
	{
		if (Entry.IsValid() && Entry->bIsAvailable && Entry->Status != EXmppPresenceStatus::Offline && Entry->Status != EXmppPresenceStatus::ExtendedAway)
		{
			Candidates.Add(Entry);
			if (!Chosen.IsValid() || Entry->SentTime > Chosen->SentTime)
			{
				Chosen = Entry;
			}
		}
	}
	const FXmppUserPresence& Source = Chosen.IsValid() ? *Chosen : *Presence;
	TSharedRef<FOnlineUserPresenceKovo>& Cached = CachedPresence.FindOrAdd(FromJid.Id, MakeShared<FOnlineUserPresenceKovo>());
	const TSharedRef<FOnlineUserPresenceKovo> Entry = Cached;
	BuildFromXmpp(Source, *Entry);

	TArray<TSharedRef<FOnlineUserPresence>> List;
	for (const FXmppUserPresencePtr& Candidate : Candidates)
	{
		if (Candidate == Chosen)
		{
			List.Add(Entry);
		}
		else
		{
			TSharedRef<FOnlineUserPresenceKovo> Built = MakeShared<FOnlineUserPresenceKovo>();
			BuildFromXmpp(*Candidate, *Built);
			List.Add(Built);
		}
	}
	const FStringNetId Sender(FromJid.Id);
	TriggerOnPresenceArrayUpdatedDelegates(Sender, List);
	TriggerOnPresenceReceivedDelegates(Sender, Entry);
}
