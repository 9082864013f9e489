/*
 * Turns session enums, settings and whole sessions into text, tells whether two session infos
 * carry the same id, and looks up a player in a named session. The enum converters return static
 * literals, with an empty string for a value outside their cases, so a result can go straight into
 * a %s. DumpNamedSession brings the pieces together: it walks from the name and the registered
 * players down to the settings, where each entry prints through its own ToString.
 */
#include "OnlineSessionSettings.h"

#include "Interfaces/OnlineSessionInterface.h"

const TCHAR* EOnlineDataAdvertisementType::ToString(EOnlineDataAdvertisementType::Type EnumVal)
{
	switch (EnumVal)
	{
	case DontAdvertise:
		return TEXT("DontAdvertise");
	case ViaPingOnly:
		return TEXT("ViaPingOnly");
	case ViaOnlineService:
		// The two service texts drop the "Via" of their enumerators, while ViaPingOnly keeps it,
		// so a search of the logs must use the text and not the enumerator's name.
		return TEXT("OnlineService");
	case ViaOnlineServiceAndPing:
		return TEXT("OnlineServiceAndPing");
	}
	return TEXT("");
}

const TCHAR* EOnlineComparisonOp::ToString(EOnlineComparisonOp::Type EnumVal)
{
	switch (EnumVal)
	{
	case Equals:
		return TEXT("Equals");
	case NotEquals:
		return TEXT("NotEquals");
	case GreaterThan:
		return TEXT("GreaterThan");
	case GreaterThanEquals:
		return TEXT("GreaterThanEquals");
	case LessThan:
		return TEXT("LessThan");
	case LessThanEquals:
		return TEXT("LessThanEquals");
	case Near:
		return TEXT("Near");
	case In:
		return TEXT("In");
	case NotIn:
		return TEXT("NotIn");
	}
	return TEXT("");
}

const TCHAR* EOnlineSessionState::ToString(EOnlineSessionState::Type EnumVal)
{
	switch (EnumVal)
	{
	case NoSession:
		return TEXT("NoSession");
	case Creating:
		return TEXT("Creating");
	case Pending:
		return TEXT("Pending");
	case Starting:
		return TEXT("Starting");
	case InProgress:
		return TEXT("InProgress");
	case Ending:
		return TEXT("Ending");
	case Ended:
		return TEXT("Ended");
	case Destroying:
		return TEXT("Destroying");
	}
	return TEXT("");
}

const TCHAR* EOnJoinSessionCompleteResult::ToString(EOnJoinSessionCompleteResult::Type EnumVal)
{
	switch (EnumVal)
	{
	case Success:
		return TEXT("Success");
	case SessionIsFull:
		return TEXT("SessionIsFull");
	case SessionDoesNotExist:
		return TEXT("SessionDoesNotExist");
	case CouldNotRetrieveAddress:
		return TEXT("CouldNotRetrieveAddress");
	case AlreadyInSession:
		return TEXT("AlreadyInSession");
	case UnknownError:
		return TEXT("UnknownError");
	}
	return TEXT("");
}

FString FOnlineSessionSetting::ToString() const
{
	// Joins the value and its advertisement type: data whose text is 5, advertised by ViaPingOnly,
	// gives "5 :ViaPingOnly".
	return FString::Printf(TEXT("%s :%s"), *Data.ToString(), EOnlineDataAdvertisementType::ToString(AdvertisementType));
}

bool FOnlineSessionInfo::operator==(const FOnlineSessionInfo& Other) const
{
	// Compares the text of the two session ids and nothing else, so infos that differ in other
	// data still count as equal. Case matters: "ab1" and "AB1" are different sessions.
	return GetSessionId().ToString().Equals(Other.GetSessionId().ToString(), ESearchCase::CaseSensitive);
}

FString FOnlineSession::GetSessionIdStr() const
{
	// A session without info yields the literal "InvalidSession", so callers must not take a
	// non-empty result as proof of a real id.
	return SessionInfo.IsValid() ? SessionInfo->GetSessionId().ToString() : FString(TEXT("InvalidSession"));
}

// A false result has several causes: no interface, no session of that name, or a session in which
// the player is not registered. Callers that need to tell these apart must check the first two
// themselves.
bool IsPlayerInSessionImpl(IOnlineSession* SessionInterface, FName SessionName, const FUniqueNetId& UniqueId)
{
	if (SessionInterface == nullptr)
	{
		return false;
	}
	const FNamedOnlineSession* Session = SessionInterface->GetNamedSession(SessionName);
	if (Session == nullptr)
	{
		return false;
	}
	for (const FUniqueNetIdRef& Player : Session->RegisteredPlayers)
	{
		// Dereferencing compares the ids themselves; comparing the references would only tell
		// whether both point to the same object.
		if (*Player == UniqueId)
		{
			return true;
		}
	}
	return false;
}

// Writes everything at Verbose level, so nothing appears unless LogOnline is set that high. A null
// session is ignored, which lets callers pass a lookup result on unchecked.
void DumpNamedSession(const FNamedOnlineSession* NamedSession)
{
	if (NamedSession == nullptr)
	{
		return;
	}
	LOG_LINE(LogOnline, Verbose, TEXT("dumping NamedSession:"));
	LOG_LINE(LogOnline, Verbose, TEXT("	SessionName: %s"), *NamedSession->SessionName.ToString());
	LOG_LINE(LogOnline, Verbose, TEXT("	HostingPlayerNum: %d"), NamedSession->HostingPlayerNum);
	LOG_LINE(LogOnline, Verbose, TEXT("	SessionState: %s"), EOnlineSessionState::ToString(NamedSession->SessionState));
	LOG_LINE(LogOnline, Verbose, TEXT("	RegisteredPlayers:"));
	// The loop below prints nothing for an empty list, so this line makes an empty session visible
	// in the log.
	if (NamedSession->RegisteredPlayers.Num() == 0)
	{
		LOG_LINE(LogOnline, Verbose, TEXT("	    0 registered players"));
	}
	for (int32 Index = 0; Index < NamedSession->RegisteredPlayers.Num(); ++Index)
	{
		LOG_LINE(LogOnline, Verbose, TEXT("	    [%d] %s"), Index, *NamedSession->RegisteredPlayers[Index]->ToDebugString());
	}

	LOG_LINE(LogOnline, Verbose, TEXT("dumping Session:"));
	LOG_LINE(LogOnline, Verbose, TEXT("	OwningPlayerName: %s"), *NamedSession->OwningUserName);
	// The owner id may be unset, so it is tested before it is dereferenced; an unset one prints as
	// empty text.
	LOG_LINE(LogOnline, Verbose, TEXT("	OwningPlayerId: %s"),
		NamedSession->OwningUserId.IsValid() ? *NamedSession->OwningUserId->ToDebugString() : TEXT(""));
	LOG_LINE(LogOnline, Verbose, TEXT("	NumOpenPrivateConnections: %d"), NamedSession->NumOpenPrivateConnections);
	LOG_LINE(LogOnline, Verbose, TEXT("	NumOpenPublicConnections: %d"), NamedSession->NumOpenPublicConnections);
	// Missing session info prints as NULL, which keeps it apart from info whose debug text is
	// empty.
	LOG_LINE(LogOnline, Verbose, TEXT("	SessionInfo: %s"),
		NamedSession->SessionInfo.IsValid() ? *NamedSession->SessionInfo->ToDebugString() : TEXT("NULL"));

	// A reference avoids copying the settings, including their map; it holds only as long as
	// NamedSession does.
	const FOnlineSessionSettings& Settings = NamedSession->SessionSettings;
	LOG_LINE(LogOnline, Verbose, TEXT("dumping SessionSettings:"));
	LOG_LINE(LogOnline, Verbose, TEXT("	NumPublicConnections: %d"), Settings.NumPublicConnections);
	LOG_LINE(LogOnline, Verbose, TEXT("	NumPrivateConnections: %d"), Settings.NumPrivateConnections);
	LOG_LINE(LogOnline, Verbose, TEXT("	bIsLanMatch: %s"), Settings.bIsLANMatch ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bIsDedicated: %s"), Settings.bIsDedicated ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bUsesStats: %s"), Settings.bUsesStats ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bShouldAdvertise: %s"), Settings.bShouldAdvertise ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bAllowJoinInProgress: %s"), Settings.bAllowJoinInProgress ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bAllowInvites: %s"), Settings.bAllowInvites ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bUsesPresence: %s"), Settings.bUsesPresence ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bAllowJoinViaPresence: %s"), Settings.bAllowJoinViaPresence ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bAllowJoinViaPresenceFriendsOnly: %s"),
		Settings.bAllowJoinViaPresenceFriendsOnly ? TEXT("true") : TEXT("false"));
	LOG_LINE(LogOnline, Verbose, TEXT("	bAntiCheatProtected: %s"), Settings.bAntiCheatProtected ? TEXT("true") : TEXT("false"));
	// Padded to eight hex digits, so an id of 255 prints as 0x000000ff.
	LOG_LINE(LogOnline, Verbose, TEXT("	BuildUniqueId: 0x%08x"), Settings.BuildUniqueId);
	LOG_LINE(LogOnline, Verbose, TEXT("	Settings:"));
	// The custom settings come out in the map's own iteration order, so two dumps should not be
	// compared line by line.
	for (const auto& Pair : Settings.Settings)
	{
		LOG_LINE(LogOnline, Verbose, TEXT("		%s=%s"), *Pair.Key.ToString(), *Pair.Value.ToString());
	}
}
